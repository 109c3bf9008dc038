/*
 * Drives the built-in behaviour of form controls and menus by mouse, keyboard and value calls, and
 * checks the values, state bits and events that follow. One markup string supplies the controls;
 * the fixture loads it for each test and then attaches a log at window level, which writes each
 * event as its code and the id of its target. Tests send input through the document's dispatchers
 * and compare the joined log with an expected string, so the order of events counts as well as
 * their number. Some clear the log between steps to look at one step alone.
 */
#include "platform/htmlkit/dom/events.h"
#include "tests/platform/htmlkit/dom/dom_test_support.h"

#include <gtest/gtest.h>

namespace platform::htmlkit::testing {
namespace {

class EventLog : public EventHandler {
 public:
  // Asks for behaviour events only, so the mouse and key events the tests send do not appear in
  // the log.
  std::uint32_t Subscription() const override { return group::kBehaviorEvent; }
  bool OnEvent(const Element&, BehaviorEvent& event) override {
    // Events on their way down to the target are skipped; otherwise an event seen in both
    // directions would be logged twice.
    if ((event.code & event::kSinking) == 0) {
      entries.push_back(std::to_string(event::Base(event.code)) + "@" + event.target.AttributeOr("id"));
    }
    // False leaves the event unhandled, so the log does not change what the controls do.
    return false;
  }
  std::string Joined() const {
    std::string joined;
    for (const auto& entry : entries) joined += entry + " ";
    return joined;
  }
  std::vector<std::string> entries;
};

// The starting state matters to the tests: r2 is checked, edit holds "ab", and nothing is chosen
// in list or dropdown. Option l2 has no value attribute, so its text serves as its value.
constexpr std::string_view kControls = R"(<body id="body">
  <button id="button">Go</button>
  <widget type="checkbox" id="check">Check</widget>
  <input type="radio" name="g" id="r1"><input type="radio" name="g" id="r2" checked>
  <select size="3" id="list"><option id="l1" value="one">1</option><option id="l2">two</option></select>
  <widget type="select-dropdown" id="dropdown"><option value="0">Leave</option><option value="1">Ask</option></widget>
  <input id="edit" value="ab"><input type="password" id="secret">
  <progress id="progress" value="7"></progress>
  <div id="plain"></div>
  <menu id="menu"><li id="m1" name="start_location" value="12">Amsterdam</li><li id="m2">Paris</li></menu>
</body>)";

class ControlsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fixture.Load(kControls);
    log = std::make_shared<EventLog>();
    // Attached after Load, so events raised while the page is set up would not be in the log.
    fixture.document->AttachWindowHandler(log);
  }

  bool Mouse(std::string_view id, std::uint32_t code) {
    // The target is given by id and the position is always 0, 0, so tests set the hover state
    // themselves where a control depends on it.
    MouseEvent event{code, fixture.ById(id), 0, 0, button::kMain, 0, 0};
    return fixture.document->DispatchMouse(event);
  }

  bool Key(std::string_view id, std::uint32_t code, std::uint32_t key_code) {
    KeyEvent event{code, fixture.ById(id), key_code, 0};
    return fixture.document->DispatchKey(event);
  }

  DomFixture fixture;
  std::shared_ptr<EventLog> log;
};

TEST_F(ControlsTest, TypesFollowTheBehaviorOfTheMarkup) {
  const std::pair<std::string_view, ControlType> cases[] = {
      {"button", ControlType::kButton},     {"check", ControlType::kCheckBox},          {"r1", ControlType::kRadio},
      {"list", ControlType::kSelectSingle}, {"dropdown", ControlType::kDropDownSelect}, {"edit", ControlType::kEdit},
      {"secret", ControlType::kPassword},   {"progress", ControlType::kProgress},       {"plain", ControlType::kNone},
  };
  for (const auto& [id, type] : cases) EXPECT_EQ(fixture.ById(id).GetControlType(), type) << id;
  // The behavior style property decides the type even for a plain div that had none.
  fixture.ById("plain").SetStyleAttribute("behavior", "checkbox");
  EXPECT_EQ(fixture.ById("plain").GetControlType(), ControlType::kCheckBox);
}

TEST_F(ControlsTest, ValuesAreStringsIntegersAndBooleans) {
  EXPECT_EQ(fixture.ById("check").GetValue(), Value(false));
  fixture.ById("check").SetValue(Value(true));
  EXPECT_TRUE(fixture.ById("check").State() & state::kChecked);
  EXPECT_EQ(fixture.ById("edit").GetValue(), Value("ab"));
  fixture.ById("edit").SetValue(Value("typed"));
  EXPECT_EQ(fixture.ById("edit").GetValue(), Value("typed"));
  // The markup holds the text "7", but a progress bar gives its value as an integer; the new value
  // is written back to the attribute as text.
  EXPECT_EQ(fixture.ById("progress").GetValue(), Value(7));
  fixture.ById("progress").SetValue(Value(42));
  EXPECT_EQ(fixture.ById("progress").AttributeOr("value"), "42");
  EXPECT_TRUE(fixture.ById("dropdown").GetValue().IsNone());
  // The integer 1 finds the option whose value is the text "1", and reading gives that text back,
  // not the integer.
  fixture.ById("dropdown").SetValue(Value(1));
  EXPECT_EQ(fixture.ById("dropdown").GetValue(), Value("1"));
  EXPECT_TRUE(log->entries.empty());  // setting a value raises no event
}

TEST_F(ControlsTest, ClicksToggleCheckBoxesAndRadios) {
  const Element check = fixture.ById("check");
  // Asked whether it takes a click, it says so and stays as it is.
  EXPECT_TRUE(check.TakesClick());
  EXPECT_FALSE(check.State() & state::kChecked);
  EXPECT_TRUE(log->entries.empty());
  EXPECT_TRUE(check.Click());
  EXPECT_TRUE(check.State() & state::kChecked);
  // One click raises two events in this fixed order, and the TakesClick question before it raised
  // none.
  EXPECT_EQ(log->Joined(), "2@check 0@check ");
  log->entries.clear();
  // By mouse: a release over the box clicks, a release elsewhere does not.
  check.SetState(state::kHover, 0);
  Mouse("check", mouse::kDown);
  EXPECT_TRUE(check.State() & state::kActive);
  Mouse("check", mouse::kUp);
  EXPECT_FALSE(check.State() & (state::kChecked | state::kActive));
  check.SetState(0, state::kHover);
  Mouse("check", mouse::kDown);
  Mouse("check", mouse::kUp);
  // The box was already unchecked; a release that wrongly counted as a click would have checked it
  // again.
  EXPECT_FALSE(check.State() & state::kChecked);
  // A disabled box takes no click.
  check.SetState(state::kDisabled, 0);
  EXPECT_FALSE(check.TakesClick());
  EXPECT_FALSE(check.Click());

  // Both radios share the name g, so choosing r1 takes the mark from r2, which the markup had
  // checked.
  fixture.ById("r1").Click();
  EXPECT_TRUE(fixture.ById("r1").GetValue().ToBool());
  EXPECT_FALSE(fixture.ById("r2").GetValue().ToBool());
}

TEST_F(ControlsTest, ButtonsClickOnSpaceWhenFocused) {
  const Element button = fixture.ById("button");
  // Without focus the key is not taken, and the log at the end shows that it raised no event
  // either.
  EXPECT_FALSE(Key("button", key::kDown, key::kSpace));
  ASSERT_TRUE(fixture.document->SetFocus(button, true));
  EXPECT_TRUE(button.State() & state::kTabFocus);
  EXPECT_TRUE(Key("button", key::kDown, key::kSpace));
  EXPECT_EQ(log->Joined(), "0@button ");
}

TEST_F(ControlsTest, EditBoxesTakeTypedCharacters) {
  const Element edit = fixture.ById("edit");
  fixture.document->SetFocus(edit);
  // Typing starts at the end of "ab" and gives "abc", then "abc" with an accented e after it.
  // Backspace removes that letter as one character, Left puts the caret before the c, and X makes
  // "abXc".
  for (const char32_t c : {U'c', U'\u00e9'}) Key("edit", key::kChar, static_cast<std::uint32_t>(c));
  Key("edit", key::kDown, key::kBack);
  Key("edit", key::kDown, key::kLeft);
  Key("edit", key::kChar, 'X');
  EXPECT_EQ(edit.GetValue(), Value("abXc"));
  // The end lies far beyond the text and is accepted as meaning all of it, so the next character
  // replaces the whole value.
  EXPECT_TRUE(edit.SelectText(0, 0x7FFFFFFF));
  Key("edit", key::kChar, 'z');
  EXPECT_EQ(edit.GetValue(), Value("z"));
  // The five changes are the two letters, the backspace, X and z; moving the caret and selecting
  // text raise nothing.
  EXPECT_EQ(log->entries.size(), 5u);  // one EDIT_VALUE_CHANGED per change
  EXPECT_EQ(log->entries.back(), "4@edit");
}

TEST_F(ControlsTest, ListsAndDropDownsChooseOptions) {
  // The press lands on an option, but the event names the list as its target. No release is needed
  // to choose.
  Mouse("l2", mouse::kDown);
  EXPECT_EQ(fixture.ById("list").GetValue(), Value("two"));
  EXPECT_EQ(log->Joined(), "5@list ");

  const Element dropdown = fixture.ById("dropdown");
  log->entries.clear();
  Mouse("dropdown", mouse::kDown);
  EXPECT_TRUE(dropdown.State() & state::kExpanded);
  EXPECT_EQ(log->Joined(), "149@dropdown ");  // UI_STATE_CHANGED
  const Element ask = dropdown.Child(1);
  // Built by hand because the options of the drop-down have no ids. Choosing one also closes the
  // list.
  MouseEvent pick{mouse::kDown, ask, 0, 0, button::kMain, 0, 0};
  fixture.document->DispatchMouse(pick);
  EXPECT_FALSE(dropdown.State() & state::kExpanded);
  EXPECT_EQ(dropdown.GetValue(), Value("1"));
  fixture.document->SetFocus(dropdown);
  // The list is closed by now, so the arrow key changes the choice directly, from the second
  // option back to the first.
  Key("dropdown", key::kDown, key::kUpArrow);
  EXPECT_EQ(dropdown.GetValue(), Value("0"));
}

TEST_F(ControlsTest, MenuItemsClickAndCloseTheirPopup) {
  const Element menu = fixture.ById("menu");
  ASSERT_TRUE(fixture.document->ShowPopup(menu, fixture.ById("button")));
  EXPECT_TRUE(menu.State() & state::kPopup);
  EXPECT_TRUE(menu.IsVisible());
  Mouse("m2", mouse::kMove);
  EXPECT_TRUE(fixture.ById("m2").State() & state::kCurrent);
  Mouse("m1", mouse::kUp);
  // The menu's own event comes first when it is shown, then m2's as the mouse moves over it. The
  // release on m1 is reported before the menu closes, and needs no press before it.
  EXPECT_EQ(log->Joined(), "8@menu 10@m2 11@m1 9@menu ");
  EXPECT_FALSE(menu.State() & state::kPopup);
  EXPECT_TRUE(fixture.document->Popups().empty());
}

}  // namespace
}  // namespace platform::htmlkit::testing

/*
 * Drives the view with pointer, key and pending-event calls and checks the element states, focus,
 * values and click events that result. Points are taken from the boxes laid out by Load, so the
 * tests do not depend on exact control positions. Clicks are seen by a Clicks handler attached to
 * the document's window before the input is sent. Pixels show the last Paint, so a test paints
 * again after input before it compares them.
 */
#include "tests/platform/htmlkit/render/render_test_support.h"

#include <gtest/gtest.h>

namespace platform::htmlkit::testing {
namespace {

// Listens without taking part: it subscribes to behavior events alone and returns false, so it
// does not claim an event as handled.
class Clicks : public EventHandler {
 public:
  std::uint32_t Subscription() const override { return group::kBehaviorEvent; }
  bool OnEvent(const Element&, BehaviorEvent& event) override {
    // Records the event's target, the control that was clicked, and not the element passed to the
    // handler.
    if (event.code == event::kButtonClick) clicked.push_back(event.target.AttributeOr("id"));
    return false;
  }
  // In order of arrival and never cleared. Tests compare the whole list, so an extra click fails
  // them as surely as a missing one.
  std::vector<std::string> clicked;
};

// The order of the controls is the Tab order one test expects, with a disabled and an undisplayed
// button among them to be skipped. The hover colour is one the plain button does not have, so a
// single pixel tells the two apart.
constexpr std::string_view kForm = R"(<head><style>
  button:hover { background-color: #ff00ff; }
  body { margin: 0 }
</style></head><body>
  <button id="first" style="width:80px; height:24px">First</button>
  <widget type="checkbox" id="check">Remember</widget>
  <button id="off" disabled>Off</button>
  <button id="hidden" style="display:none">Hidden</button>
  <input id="edit">
  <button id="last">Last</button>
</body>)";

TEST(RenderInput, AClickTogglesACheckBoxAndClicksAButton) {
  RenderFixture fixture;
  fixture.Load(kForm);
  auto clicks = std::make_shared<Clicks>();
  fixture.document->AttachWindowHandler(clicks);
  const auto check = *fixture.view.Box(fixture.ById("check"));
  fixture.view.MouseMove({check.x + 5, check.y + 5}, 0);
  fixture.view.MouseDown({check.x + 5, check.y + 5}, button::kMain, 0);
  fixture.view.MouseUp({check.x + 5, check.y + 5}, button::kMain, 0);
  EXPECT_TRUE(fixture.ById("check").State() & state::kChecked);
  // Pressed on the button, released beside it: no click.
  const auto first = *fixture.view.Box(fixture.ById("first"));
  fixture.view.MouseDown({first.x + 5, first.y + 5}, button::kMain, 0);
  // The release is 200 pixels past the button's right edge.
  fixture.view.MouseUp({first.Right() + 200, first.y + 5}, button::kMain, 0);
  fixture.view.MouseDown({first.x + 5, first.y + 5}, button::kMain, 0);
  // Moving a pixel between press and release still makes a click, as both points are on the
  // button.
  fixture.view.MouseUp({first.x + 6, first.y + 6}, button::kMain, 0);
  // A check box reports its toggle as a button click too. The button was pressed twice but is
  // listed once, for the press that ended on it.
  EXPECT_EQ(clicks->clicked, (std::vector<std::string>{"check", "first"}));
  EXPECT_EQ(fixture.document->FocusElement(), fixture.ById("first"));
}

// A host whose pages mean a button by an element that carries "command".
class CommandHost final : public DocumentHost {
 public:
  std::string DefaultBehavior(const Element& element) override {
    // The attribute's presence decides; its value is not looked at.
    return element.HasAttribute("command") ? "button" : "";
  }
};

TEST(RenderInput, AnElementItsStyleGivesNoBehaviorTakesTheHostsDefault) {
  RenderFixture fixture;
  CommandHost host;
  // Set before Load, so the host can be asked about the elements as the page is built.
  fixture.document->SetHost(&host);
  fixture.Load(R"(<body style="margin:0">
    <a id="link" command style="display:block; width:80px; height:20px">Update now</a>
    <a id="plain" style="display:block; width:80px; height:20px">Text</a>
    <a id="none" command style="display:block; width:80px; height:20px; behavior:none">Off</a>
    <widget type="checkbox" id="check" command>Remember</widget>
    <p id="late" style="width:80px; height:20px">Later</p></body>)");
  auto clicks = std::make_shared<Clicks>();
  fixture.document->AttachWindowHandler(clicks);
  const auto click = [&](std::string_view id) {
    // The box is looked up for each click, so a layout change in between cannot leave the point
    // stale.
    const auto box = *fixture.view.Box(fixture.ById(id));
    fixture.view.MouseMove({box.x + 5, box.y + 5}, 0);
    fixture.view.MouseDown({box.x + 5, box.y + 5}, button::kMain, 0);
    fixture.view.MouseUp({box.x + 5, box.y + 5}, button::kMain, 0);
  };
  // Four clicks, two entries: "plain" lacks the attribute, and "none" has it but its style refuses
  // a behavior.
  for (const char* id : {"link", "plain", "none", "check"}) click(id);
  EXPECT_EQ(clicks->clicked, (std::vector<std::string>{"link", "check"}))
      << "a style's own behavior, \"none\" too, is kept";
  // The check box also carries "command"; that it toggles shows the host's "button" did not
  // replace its own behavior.
  EXPECT_TRUE(fixture.ById("check").State() & state::kChecked);
  EXPECT_EQ(fixture.ById("link").GetControlType(), ControlType::kNone) << "it keeps its page's look";

  // The attribute given and taken at run time brings and takes the behavior.
  fixture.ById("late").SetAttribute("command", "");
  click("late");
  fixture.ById("link").RemoveAttribute("command");
  click("link");
  // "late" was added once and the second click on "link" added nothing, so one list proves both
  // changes.
  EXPECT_EQ(clicks->clicked, (std::vector<std::string>{"link", "check", "late"}));
}

TEST(RenderInput, HoverFollowsThePointerAndRestyles) {
  RenderFixture fixture;
  fixture.Load(kForm);
  const auto first = *fixture.view.Box(fixture.ById("first"));
  fixture.Paint();
  EXPECT_NE(fixture.Pixel(first.x + 3, first.y + 3), 0xFF00FFu);
  fixture.view.MouseMove({first.x + 3, first.y + 3}, 0);
  EXPECT_TRUE(fixture.ById("first").State() & state::kHover);
  // Hover covers the ancestors of the element under the pointer as well.
  EXPECT_TRUE(fixture.document->Body().State() & state::kHover);
  EXPECT_EQ(fixture.view.Cursor(), "pointer");
  fixture.Paint();
  EXPECT_EQ(fixture.Pixel(first.x + 3, first.y + 3), 0xFF00FFu);
  fixture.view.MouseLeave();
  EXPECT_FALSE(fixture.ById("first").State() & state::kHover);
}

TEST(RenderInput, TabVisitsEnabledVisibleControlsInOrder) {
  RenderFixture fixture;
  fixture.Load(kForm);
  std::vector<std::string> visited;
  // Five presses for four stops: the first enters the page at "first" and the fifth wraps round to
  // it.
  for (int i = 0; i < 5; ++i) {
    EXPECT_TRUE(fixture.view.Key(key::kDown, key::kTab, 0));
    visited.push_back(fixture.document->FocusElement().AttributeOr("id"));
  }
  EXPECT_EQ(visited, (std::vector<std::string>{"first", "check", "edit", "last", "first"}));
  EXPECT_TRUE(fixture.document->FocusElement().State() & state::kTabFocus);
  // Focus is on "first" here, so going backwards wraps to the end.
  fixture.view.Key(key::kDown, key::kTab, key::kShiftPressed);
  EXPECT_EQ(fixture.document->FocusElement().AttributeOr("id"), "last");
}

TEST(RenderInput, TypingGoesToTheFocusedEditBoxAndShows) {
  RenderFixture fixture;
  fixture.Load(kForm);
  const auto edit = *fixture.view.Box(fixture.ById("edit"));
  fixture.view.MouseDown({edit.x + 3, edit.y + 3}, button::kMain, 0);
  fixture.view.MouseUp({edit.x + 3, edit.y + 3}, button::kMain, 0);
  fixture.Paint();
  // Taken after the click has given focus, so the look of focus alone cannot account for the
  // difference found below.
  const std::string empty = fixture.Snapshot();
  // Characters arrive as kChar events holding the character's code, with no key-down needed for
  // the text to be entered.
  for (const char c : std::string("vpn")) fixture.view.Key(key::kChar, static_cast<std::uint32_t>(c), 0);
  EXPECT_EQ(fixture.ById("edit").GetValue(), Value("vpn"));
  fixture.Paint();
  EXPECT_NE(fixture.Snapshot(), empty);
}

TEST(RenderInput, TimersAndPostedEventsRunFromTheView) {
  RenderFixture fixture;
  fixture.Load(kForm);
  auto clicks = std::make_shared<Clicks>();
  fixture.document->AttachWindowHandler(clicks);
  fixture.ById("last").PostEvent(event::kButtonClick, fixture.ById("last"));
  EXPECT_TRUE(fixture.view.RunPending());
  EXPECT_EQ(clicks->clicked, (std::vector<std::string>{"last"}));
  // The first call emptied the queue; false means nothing was left to run.
  EXPECT_FALSE(fixture.view.RunPending());
}

}  // namespace
}  // namespace platform::htmlkit::testing

// Access keys on kit documents without a display: key choice, exclusions,
// labels, activation and the key events of the behavior.
#include "client/ui_lib/access_keys.h"

#include "platform/htmlkit/dom/document.h"
#include "platform/os/virtual_clock.h"
#include "tests/client/ui_lib/ui_lib_fixture.h"

#include <gtest/gtest.h>

namespace {

using namespace Veilpath::testing;
using platform::htmlkit::Element;
using platform::htmlkit::KeyEvent;
namespace key = platform::htmlkit::key;

// The style attaches the behavior to the root element, which is how key events reach it. Each IDS
// number names a string whose text supplies the letters, and the x inside the buttons is not what
// gives them their keys.
constexpr std::string_view kKeysPage =
    "<html><head><style>html { behavior: accesskeys }</style></head><body>"
    "<button id=open IDS=30 qv_command='app:open'>x</button>"
    "<button id=options IDS=31 qv_command='app:options'>x</button>"
    "<button id=close IDS=32 qv_command='app:close'>x</button>";

class AccessKeysTest : public ::testing::Test {
 protected:
  // The behavior is looked up in the app, not in the page, so the same object serves each page
  // that a test loads.
  AccessKeysBehavior& Keys() { return *dynamic_cast<AccessKeysBehavior*>(app.FindBehavior("accesskeys")); }
  // The fallback tells a missing attribute from an empty one: an element that was considered but
  // got no key has an empty accesskey.
  std::string KeyOf(std::string_view id) { return host.ById(id).AttributeOr("accesskey", "(none)"); }
  // A key event of the page, sent at its root; true when consumed.
  bool PageKey(std::uint32_t code, std::uint32_t key_code, std::uint32_t state = 0) {
    KeyEvent event{code, host.GetRootElement(), key_code, state};
    return host.GetDocument().DispatchKey(event);
  }

  // The order of these members matters: app is built on clock, so clock must be constructed first
  // and destroyed last.
  platform::os::VirtualClock clock;
  TestApp app{clock};
  TestHost host;
};

TEST_F(AccessKeysTest, KeysComeFromWordInitialsThenAnyLetterThenTheFirstFree) {
  host.Load(std::string(kKeysPage) + "<div><input id=unlabelled></div></body></html>");
  Keys().AssignAccessKeys(host.GetRootElement());
  EXPECT_EQ(KeyOf("open"), "O");
  EXPECT_EQ(KeyOf("options"), "P");  // O is taken: the next usable letter of its text
  EXPECT_EQ(KeyOf("close"), "C");
  EXPECT_EQ(KeyOf("unlabelled"), "");  // only controls before it: no label, no key

  std::string many = "<html><body>";
  // That is one button more than there are keys. They share one string, so b0 to b3 use up its
  // letters. The rest take free letters and then digits, and b35 gets the last key, 9.
  for (int i = 0; i < 37; ++i) many += "<button id=b" + std::to_string(i) + " IDS=30>x</button>";
  host.Load(many + "</body></html>");
  // This page has no accesskeys style. Assignment still works because the method is called
  // directly and not through a key event.
  Keys().AssignAccessKeys(host.GetRootElement());
  EXPECT_EQ(KeyOf("b0"), "O");
  EXPECT_EQ(KeyOf("b3"), "N");
  EXPECT_EQ(KeyOf("b4"), "A");  // the last resort: the first free letter
  EXPECT_EQ(KeyOf("b35"), "9");
  EXPECT_EQ(KeyOf("b36"), "");  // all 36 keys are taken
}

TEST_F(AccessKeysTest, ExcludedElementsGetNoKey) {
  // The number in a deep id tells how many levels above the button the list element stands, the
  // parent being level 1. A list at level 4 or 5 excludes the button, while one at level 3 or 6
  // does not.
  host.Load(
      "<html><body><progress id=progress accesskey IDS=30></progress>"
      "<button id=dropdown role=dropdown IDS=30>x</button>"
      "<button id=marked no_access_key IDS=30>x</button>"
      "<div class=list><div><div><div><button id=deep4 IDS=30>x</button></div></div></div></div>"
      "<div class=list><div><div><div><div><button id=deep5 IDS=30>x</button></div></div></div></div></div>"
      "<div class=list><div><div><div><div><div><button id=deep6 IDS=30>x</button></div></div></div></div></div></div>"
      "<div class=list><div><div><button id=deep3 IDS=30>x</button></div></div></div>"
      "</body></html>");
  Keys().AssignAccessKeys(host.GetRootElement());
  // The excluded elements use up no letter: deep6 still gets O, the first choice, and deep3 gets
  // P.
  const std::pair<const char*, const char*> cases[] = {
      {"progress", ""}, {"dropdown", ""}, {"marked", ""}, {"deep4", ""}, {"deep5", ""}, {"deep6", "O"}, {"deep3", "P"},
  };
  for (const auto& [id, expected] : cases) EXPECT_EQ(KeyOf(id), expected) << id;
}

TEST_F(AccessKeysTest, LabelsComeFromStringsNeighbourCellsAndOwnText) {
  host.Load(
      "<html><body><table><tr><td IDS=33>x</td><td><input id=name></td></tr></table>"
      "<div><span>Zebra</span><div><button id=plain>ignored</button></div></div>"
      "<button id=by_string accesskey_str=32>x</button>"
      "<div id=holder><span IDS=31>x</span></div></body></html>");
  std::wstring text;
  // The function fills text and returns the element that the text came from. For the input this is
  // the neighbouring table cell, which holds string 33.
  EXPECT_EQ(GetAccessKeyText(host.ById("name"), text).AttributeOr("IDS"), "33");
  EXPECT_EQ(text, L"Name");
  // An element with accesskey_str supplies its own text, so it is returned itself.
  EXPECT_EQ(GetAccessKeyText(host.ById("by_string"), text), host.ById("by_string"));
  EXPECT_EQ(text, L"Close");
  // The holder has no string of its own, so the text comes from the span inside it.
  EXPECT_EQ(GetAccessKeyText(host.ById("holder"), text).AttributeOr("IDS"), "31");
  EXPECT_EQ(text, L"Options");
  Keys().AssignAccessKeys(host.GetRootElement());
  EXPECT_EQ(KeyOf("name"), "N");
  EXPECT_EQ(KeyOf("by_string"), "C");
  // A button without a string is named by what stands before its parent, with its own text.
  EXPECT_EQ(KeyOf("plain"), "Z");
}

TEST_F(AccessKeysTest, AltShowsKeysAndATypedKeyInAnyCaseClicksItsElement) {
  host.Load(std::string(kKeysPage) + "</body></html>");
  EXPECT_FALSE(PageKey(key::kDown, key::kAlt));  // never consumed
  // Keys are assigned as soon as Alt goes down, but the badges wait for the delay.
  EXPECT_TRUE(Keys().Assigned());
  EXPECT_FALSE(Keys().BadgesShown());
  // Both steps are needed: the virtual clock only moves the time, and the document has to be asked
  // to run the timers that are then due.
  clock.Advance(AccessKeysBehavior::kBadgeDelay);
  host.GetDocument().FireDueTimers();
  EXPECT_TRUE(Keys().BadgesShown());

  EXPECT_FALSE(PageKey(key::kChar, '"'));  // a quote names no key and breaks nothing
  EXPECT_FALSE(PageKey(key::kChar, 'x'));
  EXPECT_TRUE(app.commands.empty());
  // The lower-case p matches the key P of the options button. A hit clicks the element, consumes
  // the event and ends the key display.
  EXPECT_TRUE(PageKey(key::kChar, 'p'));
  EXPECT_EQ(app.commands, std::vector<std::wstring>{L"app:options"});
  EXPECT_FALSE(Keys().Assigned());
  EXPECT_FALSE(Keys().BadgesShown());
  EXPECT_FALSE(PageKey(key::kChar, 'o'));  // hidden: typing is typing again

  // Alt held with the key.
  PageKey(key::kDown, key::kAlt);
  // With Alt held the key arrives as a key-down event with the Alt state, not as a character, and
  // it has to work in that form too.
  EXPECT_TRUE(PageKey(key::kDown, 'C', key::kAltPressed));
  EXPECT_EQ(app.commands.back(), L"app:close");

  // A disabled element is not clicked.
  host.ById("open").SetState(platform::htmlkit::state::kDisabled, 0);
  PageKey(key::kDown, key::kAlt);
  EXPECT_FALSE(PageKey(key::kChar, 'o'));
  // The count stays at the two earlier commands, so the disabled button ran nothing.
  EXPECT_EQ(app.commands.size(), 2u);
}

TEST_F(AccessKeysTest, EscapeIsConsumedAndAltReleaseHidesOnlyAfterARepeat) {
  host.Load(std::string(kKeysPage) + "</body></html>");
  // Escape is consumed only while keys are assigned, so on other occasions the page can still use
  // it.
  EXPECT_FALSE(PageKey(key::kDown, key::kEscape));  // nothing shown: not consumed
  PageKey(key::kDown, key::kAlt);
  EXPECT_TRUE(PageKey(key::kDown, key::kEscape));
  EXPECT_FALSE(Keys().Assigned());

  PageKey(key::kDown, key::kAlt);
  PageKey(key::kUp, key::kAlt);
  EXPECT_TRUE(Keys().Assigned());  // released once: the keys stay for typing
  // Pressing Alt again while the keys are assigned marks a repeat. The release that follows hides
  // the keys and clears the mark, so Alt works as a toggle.
  PageKey(key::kDown, key::kAlt);
  EXPECT_TRUE(Keys().AltRepeat());
  PageKey(key::kUp, key::kAlt);
  EXPECT_FALSE(Keys().Assigned());
  EXPECT_FALSE(Keys().AltRepeat());

  // Attaching to a new root resets everything.
  PageKey(key::kDown, key::kAlt);
  host.Load(std::string(kKeysPage) + "</body></html>");
  EXPECT_FALSE(Keys().Assigned());
}

TEST_F(AccessKeysTest, FramesComeAfterTheRoot) {
  // The frame stands before the button in the markup, yet the button gets O. The root document is
  // therefore finished before its frames are visited.
  host.Load(
      "<html><head><style>html { behavior: accesskeys }</style></head><body>"
      "<frame id=inner></frame><button id=open IDS=30 qv_command='app:open'>x</button></body></html>");
  // The frame is filled before Alt is pressed because that press assigns the keys. Its page has no
  // accesskeys style of its own; the behavior of the root covers it.
  ASSERT_TRUE(host.GetDocument().LoadFrame(
      host.ById("inner"), "<body><button id=framed IDS=30 qv_command='app:framed'>x</button></body>", {}));
  // The framed button belongs to another document, so it is looked up from the root of that
  // document.
  const Element framed = host.ById("inner").FrameDocument()->Root().SelectFirst("#framed");
  PageKey(key::kDown, key::kAlt);
  EXPECT_EQ(KeyOf("open"), "O");
  EXPECT_EQ(framed.AttributeOr("accesskey"), "P");
  // The event is sent at the root of the outer page and still clicks the button inside the frame.
  EXPECT_TRUE(PageKey(key::kChar, 'p'));
  EXPECT_EQ(app.commands, std::vector<std::wstring>{L"app:framed"});
}

}  // namespace

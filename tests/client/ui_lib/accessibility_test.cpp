// The accessible objects of kit documents without a display: roles, states,
// names, the children tree, the method table's answers and what a page
// cannot forge.
#include "client/ui_lib/acc_server.h"
#include "client/ui_lib/accessibility_hooks.h"
#include "client/ui_lib/accessible_peer.h"
#include "client/ui_lib/qv_behav_iaccessible.h"
#include "platform/htmlkit/dom/document.h"
#include "platform/os/virtual_clock.h"
#include "platform/ui/messages.h"
#include "tests/client/ui_lib/ui_lib_fixture.h"

#include <gtest/gtest.h>

#include <atk/atk.h>

namespace {

using namespace Veilpath::testing;
using msaa::HResult;
using platform::htmlkit::Element;

// Id 0 stands for the object itself and 1 up to the child count for its children in order. The
// index is not checked here, so tests can also pass one past the count and expect a refusal.
AccVariant Child(std::int32_t index) { return AccVariant::I4(index); }

// Loading a page makes no accessible objects, so a test that needs them goes through Build, while
// one that only asks for roles can call host.Load alone. The helpers drop the HResult; a test that
// cares about it calls the object directly.
class AccessibilityTest : public ::testing::Test {
 protected:
  // The page's objects as a screen reader's first request builds them.
  std::shared_ptr<AccServer> Build(std::string_view html) {
    host.Load(html);
    // This request is what creates the objects. The flag goes along with it, so a test that loads
    // a second page clears the flag first and then builds again.
    HtmlWindowGetObject(host, 0, OBJID_CLIENT, host.accessibility_initialised);
    return GetAccessibleObject(host.GetRootElement());
  }
  // Null for an element without an object. Tests rely on that answer to show that none was made,
  // so check it before dereferencing where the object is in doubt.
  std::shared_ptr<AccServer> ObjectOf(std::string_view id) { return GetAccessibleObject(host.ById(id)); }
  static std::int32_t Count(const AccServer& object) {
    // Starts at -1 so that a call that leaves the count untouched is not mistaken for an object
    // with 0 children.
    std::int32_t count = -1;
    object.get_accChildCount(count);
    return count;
  }
  static std::wstring NameOf(const AccServer& object, std::int32_t child = 0) {
    std::optional<std::wstring> name;
    object.get_accName(Child(child), name);
    // A missing name becomes a visible text, so a failed comparison prints it instead of reading
    // an empty optional.
    return name.value_or(L"(none)");
  }
  static std::int32_t RoleOf(const AccServer& object, std::int32_t child = 0) {
    AccVariant role;
    object.get_accRole(Child(child), role);
    return role.i4;
  }

  // Declared before app, which is constructed from it: members are initialised in declaration
  // order and destroyed in reverse.
  platform::os::VirtualClock clock;
  TestApp app{clock};
  TestHost host;
};

TEST_F(AccessibilityTest, RolesByTheFirstRuleThatApplies) {
  // Several elements fit more than one rule, which is what fixes the order. The taskbar also has a
  // qv_command and must still be a menu bar; "command" has both qv_command and IDS and must be a
  // push button, while IDS alone gives static text.
  host.Load(
      "<body><div class=taskbar id=taskbar qv_command=x><div class=sub_menu id=sub><div class=item id=item>i</div>"
      "</div></div><div class=qv_combobox id=combo></div><div name=popup id=popup></div>"
      "<div class=list><table><tr><th id=th>h</th></tr></table></div><input id=edit><button id=button>b</button>"
      "<input type=checkbox id=check><input type=radio id=radio><select size=3 id=list></select>"
      "<select id=dropdown></select><progress id=progress></progress><a href=x id=link>l</a>"
      "<span class=txt id=txt>t</span><span class=path id=path>p</span><div role=statusbar id=status></div>"
      "<div role=option id=option></div><div role=page-tab-list id=tabs></div><div role=unknown id=other></div>"
      "<div qv_command=x IDS=16 id=command></div><div IDS=16 id=ids></div><div id=caption></div>"
      "<select id=sel2><option id=opt>o</option></select><div class=edit_cur_item id=cur></div><div id=none></div>"
      "</body>");
  // Role 0 means the element has none, both for a bare div and for a role attribute with an
  // unknown word. A select with size=3 is a list and one without a size a combo box; an option
  // inside a select is a menu item, but role=option gives a list item.
  const std::pair<const char*, std::uint32_t> cases[] = {
      {"taskbar", msaa::ROLE_MENUBAR},
      {"sub", msaa::ROLE_MENUPOPUP},
      {"item", msaa::ROLE_MENUITEM},
      {"combo", msaa::ROLE_COMBOBOX},
      {"popup", msaa::ROLE_COMBOBOX},
      {"th", msaa::ROLE_COLUMNHEADER},
      {"edit", msaa::ROLE_TEXT},
      {"button", msaa::ROLE_PUSHBUTTON},
      {"check", msaa::ROLE_CHECKBUTTON},
      {"radio", msaa::ROLE_RADIOBUTTON},
      {"list", msaa::ROLE_LIST},
      {"dropdown", msaa::ROLE_COMBOBOX},
      {"progress", msaa::ROLE_PROGRESSBAR},
      {"link", msaa::ROLE_LINK},
      {"txt", msaa::ROLE_STATICTEXT},
      {"path", msaa::ROLE_STATICTEXT},
      {"status", msaa::ROLE_STATUSBAR},
      {"option", msaa::ROLE_LISTITEM},
      {"tabs", msaa::ROLE_PAGETABLIST},
      {"other", 0},
      {"command", msaa::ROLE_PUSHBUTTON},
      {"ids", msaa::ROLE_STATICTEXT},
      {"caption", msaa::ROLE_TITLEBAR},
      {"opt", msaa::ROLE_MENUITEM},
      {"cur", msaa::ROLE_TEXT},
      {"none", 0},
  };
  for (const auto& [id, role] : cases) EXPECT_EQ(AccessibleRoleOfElement(host.ById(id)), role) << id;
}

TEST_F(AccessibilityTest, TheTreeHoldsTheNearestVisibleElementsWithRoles) {
  // The paragraph has no role, so it gets no place in the tree, yet the root still has an object
  // to answer with.
  const auto empty = Build("<body><p>only text</p></body>");
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(Count(*empty), 0);
  EXPECT_EQ(RoleOf(*empty), static_cast<std::int32_t>(msaa::ROLE_PANE));  // the root is marked a panel

  // Cleared so that the request inside Build makes objects for the new page as a first request
  // would.
  host.accessibility_initialised = false;
  // Of the elements with roles, three become children of the root: "inside", "label" and "push".
  // The hidden group is passed over but searched further, the two elements in "push" are swallowed
  // by the button, and "gone" is not displayed. The plain div around "label" has no role and adds
  // no level.
  const auto root = Build(
      "<body><div style='visibility:hidden' role=group id=hidden>"
      "<button id=inside style='visibility:visible' qv_command=a>In</button></div>"
      "<div><span IDS=16 id=label>x</span></div>"
      "<button id=push qv_command=b><span IDS=17 id=in_button>y</span><a href=z id=link_in_button>l</a></button>"
      "<div style='display:none'><button id=gone qv_command=c>c</button></div></body>");
  ASSERT_NE(root, nullptr);
  ASSERT_EQ(Count(*root), 3);
  // This list counts from 0 while child ids count from 1, so children[0] is the element that
  // Child(1) names.
  const auto& children = root->Behavior()->Children();
  EXPECT_EQ(children[0], host.ById("inside"));  // through an invisible parent
  EXPECT_EQ(children[1], host.ById("label"));
  EXPECT_EQ(children[2], host.ById("push"));
  EXPECT_NE(ObjectOf("hidden"), nullptr);  // an object, but nobody's child while hidden
  // A push button's descendants get no objects and are nobody's children.
  EXPECT_EQ(ObjectOf("in_button"), nullptr);
  EXPECT_EQ(ObjectOf("link_in_button"), nullptr);
  EXPECT_EQ(Count(*ObjectOf("push")), 0);

  // Two children asked in either order answer their own roles.
  EXPECT_EQ(RoleOf(*root, 2), static_cast<std::int32_t>(msaa::ROLE_STATICTEXT));
  EXPECT_EQ(RoleOf(*root, 1), static_cast<std::int32_t>(msaa::ROLE_PUSHBUTTON));
  EXPECT_EQ(RoleOf(*root, 2), static_cast<std::int32_t>(msaa::ROLE_STATICTEXT));

  // A refresh while the objects are built keeps them following the page: built again at once.
  host.ById("push").SetStyleAttribute("display", "none");
  // Hiding "push" takes the count from 3 to 2 without a new request, because the flag is still
  // set.
  AccessibilityRefresh(host);
  EXPECT_TRUE(host.accessibility_initialised);
  EXPECT_EQ(Count(*root), 2);
  // Without a built tree every object reports no children until the next request.
  host.accessibility_initialised = false;
  // With the flag cleared the refresh only empties the tree. The root pointer held since Build
  // stays usable: it answers 0 here and 2 again after the next request.
  AccessibilityRefresh(host);
  EXPECT_EQ(Count(*root), 0);
  EXPECT_FALSE(host.accessibility_initialised);
  HtmlWindowGetObject(host, 0, OBJID_CLIENT, host.accessibility_initialised);
  EXPECT_EQ(Count(*root), 2);
}

// Names from "title_id", strings, labels and text; of text, only what the page
// shows: a caption without its close glyph, a status without its hidden
// texts, a message with its line breaks, and a combo box by its label and the
// option it shows rather than by every option it holds.
TEST_F(AccessibilityTest, NamesFromTitleIdStringsLabelsAndWhatThePageShows) {
  // Elements with IDS take their text from the string table, so the markup's "x" and "n" must not
  // turn up in a name. "close_name" is not displayed and still names the close button, since
  // title_id points at it; hidden text is left out only where a name is gathered from content.
  const auto root = Build(
      "<body><h1 id=heading>Heading</h1><div role=dialog id=titled title_id=heading><button qv_command=x>b</button>"
      "</div><div role=group id=by_string><span IDS=34>x</span></div><button id=own qv_command=y>Own text</button>"
      "<table><tr><td IDS=33>n</td><td><input id=edit value='typed'></td></tr></table>"
      "<div class=qv_combobox id=combo><span class=txt>Chosen</span><span>other</span></div>"
      "<div id=caption title_id=title><span id=title>Connection failed</span>"
      "<button id=close qv_command=close title_id=close_name>&#x2715;</button></div>"
      "<span id=close_name IDS=32 style='display:none'>x</span>"
      "<div id=status role=statusbar><span style='display:none'>Starting</span><div>You are not protected</div>"
      "<div>Your traffic<br>is not encrypted.</div></div><p id=text role=text>reached.<br>Try again</p>"
      "<div><div IDS=33>n</div><select id=select><option value=1>One</option><option value=2 selected>Two</option>"
      "</select></div><div><div>Plain</div><widget type=select-dropdown id=plain><option>A</option></widget></div>"
      "</body>");
  ASSERT_NE(root, nullptr);
  // In "status" the hidden "Starting" is skipped, and both the border between the two divs and the
  // br become line breaks. "select" joins the label before it and the selected option with a
  // colon; "plain" has no selected option and keeps its label alone.
  const std::pair<const char*, const wchar_t*> names[] = {
      {"titled", L"Heading"},
      {"by_string", L"Save"},
      {"own", L"Own text"},
      {"edit", L"Name"},  // the label of the cell before
      {"combo", L"Chosen"},
      {"caption", L"Connection failed"},
      {"close", L"Close"},
      {"status", L"You are not protected\nYour traffic\nis not encrypted."},
      {"text", L"reached.\nTry again"},
      {"select", L"Name: Two"},
      {"plain", L"Plain"},
  };
  for (const auto& [id, name] : names) EXPECT_EQ(NameOf(*ObjectOf(id)), name) << id;
  // No refresh is called in between: the very next question must already give the newly selected
  // option.
  host.ById("select").SetValue(platform::htmlkit::Value("1"));
  EXPECT_EQ(NameOf(*ObjectOf("select")), L"Name: One");
}

TEST_F(AccessibilityTest, StatesValuesShortcutsAndNavigation) {
  // The five children get their ids from this order: first 1, off 2, progress 3, nan 4, edit 5.
  // The ids and the navigation table below depend on it, so an element added here shifts them.
  const auto root = Build(
      "<body><button id=first qv_command=a IDS=34>A</button><button id=off qv_command=b disabled>B</button>"
      "<progress id=progress value=42.7></progress><progress id=nan value=abc></progress>"
      "<input id=edit value=typed></body>");
  ASSERT_NE(root, nullptr);
  ASSERT_EQ(Count(*root), 5);
  AccVariant state;
  ASSERT_EQ(root->get_accState(Child(2), state), HResult::kOk);
  EXPECT_NE(state.i4 & static_cast<std::int32_t>(msaa::STATE_UNAVAILABLE), 0);
  // Being disabled does not take the focusable state away; both bits are expected on the same
  // button.
  EXPECT_NE(state.i4 & static_cast<std::int32_t>(msaa::STATE_FOCUSABLE), 0);
  host.ById("first").SetState(platform::htmlkit::state::kFocus, 0);
  root->get_accState(Child(1), state);
  EXPECT_NE(state.i4 & static_cast<std::int32_t>(msaa::STATE_SELECTED), 0);  // the focused child
  AccVariant selection;
  // The selection is answered as a child id, here 1 for "first", the same child that has just
  // reported itself selected.
  root->get_accSelection(selection);
  EXPECT_EQ(selection.i4, 1);

  std::optional<std::wstring> text;
  EXPECT_EQ(root->get_accValue(Child(3), text), HResult::kOk);
  // The fraction is cut off, not rounded: 42.7 reads as 42%, where rounding would give 43%.
  EXPECT_EQ(text, L"42%");
  root->get_accValue(Child(4), text);
  // A value that is no number still gets an answer, 1%, rather than a failure.
  EXPECT_EQ(text, L"1%");
  // The text typed into an edit field is not given out as its value.
  EXPECT_EQ(root->get_accValue(Child(5), text), HResult::kFalse);
  EXPECT_EQ(root->get_accKeyboardShortcut(Child(1), text), HResult::kOk);
  // The letter follows string 34, which the names test above reads as "Save", and not the "A"
  // written in the markup.
  EXPECT_EQ(text, L"Alt S");
  EXPECT_EQ(root->get_accKeyboardShortcut(Child(3), text), HResult::kFalse);  // a progress bar has no key

  // An empty end means the call left no child id in its result, whatever the HResult was.
  struct NavigationCase {
    std::int32_t direction;
    std::int32_t start;
    HResult result;
    std::optional<std::int32_t> end;
  };
  // Start 0 asks about the root itself. Next from 5 runs off the end and previous from 1 off the
  // start, both kFalse; up goes one back, 3 to 2. A direction that is not known, 9, succeeds
  // without an end, while start 6 is refused because there are only five children.
  const NavigationCase navigation[] = {
      {msaa::NAVDIR_NEXT, 1, HResult::kOk, 2},
      {msaa::NAVDIR_NEXT, 5, HResult::kFalse, std::nullopt},
      {msaa::NAVDIR_PREVIOUS, 1, HResult::kFalse, {}},
      {msaa::NAVDIR_UP, 3, HResult::kOk, 2},
      {msaa::NAVDIR_FIRSTCHILD, 0, HResult::kOk, 1},
      {msaa::NAVDIR_LASTCHILD, 0, HResult::kOk, 5},
      {msaa::NAVDIR_FIRSTCHILD, 1, HResult::kFalse, {}},
      {msaa::NAVDIR_LEFT, 1, HResult::kFalse, {}},
      {9, 0, HResult::kOk, std::nullopt},
      {msaa::NAVDIR_NEXT, 6, HResult::kInvalidArgument, {}},
  };
  for (const NavigationCase& c : navigation) {
    // Made anew for each row, so an id left by the row before cannot pass for this row's answer.
    AccVariant end;
    EXPECT_EQ(root->accNavigate(c.direction, Child(c.start), end), c.result) << c.direction << " " << c.start;
    EXPECT_EQ(end.kind == AccVariant::Kind::kI4 ? std::optional<std::int32_t>(end.i4) : std::nullopt, c.end);
  }
  // Child ids of another kind, or past the count, are refused.
  std::optional<std::wstring> name;
  // The number 1 would be a valid child; the variant's kind alone gets it refused.
  EXPECT_EQ(root->get_accName(AccVariant{AccVariant::Kind::kOther, 1, nullptr}, name), HResult::kInvalidArgument);
  EXPECT_EQ(root->get_accName(Child(6), name), HResult::kInvalidArgument);
  EXPECT_EQ(root->accSelect(4, Child(0)), HResult::kInvalidArgument);

  std::vector<AccVariant> ids;
  std::uint32_t fetched = 0;
  // The enumerator keeps its place between calls. Of five children the first call takes 1 to 3 and
  // the second finds only 4 and 5, so it returns kFalse with fetched at 2 and 5 as the last id.
  EXPECT_EQ(root->Next(3, &ids, fetched), HResult::kOk);
  EXPECT_EQ(root->Next(3, &ids, fetched), HResult::kFalse);
  EXPECT_EQ(fetched, 2u);
  EXPECT_EQ(ids.back().i4, 5);
  EXPECT_EQ(root->Next(1, nullptr, fetched), HResult::kInvalidArgument);
  EXPECT_EQ(root->Reset(), HResult::kOk);
  // From the start, four of five children are skipped. One is left, so the second skip of four
  // falls short and answers kFalse.
  EXPECT_EQ(root->Skip(4), HResult::kOk);
  EXPECT_EQ(root->Skip(4), HResult::kFalse);
}

TEST_F(AccessibilityTest, AGoneElementsObjectAndItsClonesAnswerDisconnected) {
  const auto root = Build("<body><div id=holder><button id=gone qv_command=x>X</button></div></body>");
  std::shared_ptr<AccServer> object = ObjectOf("gone");
  ASSERT_NE(object, nullptr);
  std::shared_ptr<AccServer> clone;
  // Cloned while the element still exists: the clone has to learn of the removal as well, not only
  // the object it came from.
  ASSERT_EQ(object->Clone(clone), HResult::kOk);
  ASSERT_EQ(Count(*root), 1);
  host.ById("gone").Remove();
  host.GetDocument().Update();
  EXPECT_EQ(Count(*root), 0);  // the parent dropped it
  // The shared pointers keep both objects alive after their element is gone, so each call must
  // still be answerable and say it is disconnected.
  for (const auto& held : {object, clone}) {
    std::optional<std::wstring> name;
    EXPECT_EQ(held->get_accName(Child(0), name), HResult::kDisconnected);
    std::vector<AccVariant> ids;
    std::uint32_t fetched = 0;
    EXPECT_EQ(held->Next(1, &ids, fetched), HResult::kDisconnected);
    EXPECT_EQ(held->Reset(), HResult::kDisconnected);
    EXPECT_EQ(held->Invoke(), HResult::kDisconnected);
  }
}

TEST_F(AccessibilityTest, AForgedObjectAttributeNamesNoObject) {
  // The attribute is ordinary page text under the name IAccPtr. One element would get an object
  // anyway and the other would not, so the test sees both that the number replaces no real object
  // and that it creates none.
  const auto root = Build(
      "<body><button id=forged IAccPtr=140737488355328 qv_command=x>f</button>"
      "<div id=plain IAccPtr=1>not accessible</div></body>");
  ASSERT_NE(root, nullptr);
  // The button got an object of its own; the attribute text never stood for one.
  const auto object = ObjectOf("forged");
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(NameOf(*object), L"f");
  EXPECT_EQ(ObjectOf("plain"), nullptr);
  // With no object of its own, the div is passed over and the search up the tree ends at the root
  // element.
  EXPECT_EQ(FindAccessibleAncestor(host.ById("plain")), host.GetRootElement());
  // A request by an element's UID answers only for elements with objects.
  EXPECT_EQ(
      HtmlWindowGetObject(host, 0, static_cast<std::int32_t>(host.ById("plain").Uid()), host.accessibility_initialised),
      0);
  EXPECT_EQ(HtmlWindowGetObject(host, 0, 0x7FFFFFF0, host.accessibility_initialised), 0);
}

TEST_F(AccessibilityTest, NoObjectIsMadeUntilAReaderAsks) {
  // The count covers the whole process, so the test compares with the number before loading
  // instead of expecting 0.
  const std::size_t before = AccServer::LiveCount();
  host.Load("<body><button qv_command=a>A</button><button qv_command=b>B</button></body>");
  // A refresh before a reader's first request must not create objects either.
  host.RefreshElement(host.GetRootElement().Uid());
  EXPECT_EQ(AccServer::LiveCount(), before);
  HtmlWindowGetObject(host, 0, OBJID_CLIENT, host.accessibility_initialised);
  // Three new objects: the root and the two buttons.
  EXPECT_EQ(AccServer::LiveCount(), before + 3);
}

// The default action a reader runs is the element's click through the kit,
// run from the loop once the reader has its answer: an enabled button runs
// its command; a disabled one, a text and the window itself do nothing and
// say so; an element gone before its click ran is not clicked.
TEST_F(AccessibilityTest, TheDefaultActionClicksTheElementOrSaysItDidNot) {
  const auto root = Build(
      "<body><button id=go qv_command='app:go'>Go</button><button id=off qv_command='app:off' disabled>Off</button>"
      "<span id=text IDS=16>x</span><widget type=checkbox id=check>Check</widget>"
      "<button id=gone qv_command='app:gone'>Gone</button></body>");
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(ObjectOf("go")->accDoDefaultAction(Child(0)), HResult::kOk);
  EXPECT_TRUE(app.commands.empty()) << "answered before the click runs";
  // The click waits in the message loop, so each expectation on app.commands needs this call
  // first. Without it the command has not run yet.
  platform::ui::RunPendingMessages();
  EXPECT_EQ(app.commands, std::vector<std::wstring>{L"app:go"});
  // As a bridge that answers with the action's result asks it.
  EXPECT_TRUE(atk_action_do_action(ATK_ACTION(AccessiblePeerOf(*ObjectOf("go"))), 0));
  EXPECT_EQ(app.commands.size(), 1u) << "answered before the click runs";
  platform::ui::RunPendingMessages();
  EXPECT_EQ(app.commands.size(), 2u);
  // The action can also be asked of the parent with a child id; Child(1) is "go", so its command
  // runs a third time.
  EXPECT_EQ(root->accDoDefaultAction(Child(1)), HResult::kOk) << "the root's first child";
  platform::ui::RunPendingMessages();
  EXPECT_EQ(app.commands.size(), 3u);
  EXPECT_EQ(ObjectOf("off")->accDoDefaultAction(Child(0)), HResult::kFalse);
  EXPECT_EQ(ObjectOf("text")->accDoDefaultAction(Child(0)), HResult::kFalse);
  EXPECT_FALSE(atk_action_do_action(ATK_ACTION(AccessiblePeerOf(*ObjectOf("off"))), 0));
  platform::ui::RunPendingMessages();
  // The count stays at 3 after the loop has run: the refused actions on "off" and "text" left no
  // click waiting.
  EXPECT_EQ(app.commands.size(), 3u);
  EXPECT_EQ(ObjectOf("check")->accDoDefaultAction(Child(0)), HResult::kOk);
  platform::ui::RunPendingMessages();
  // The checkbox has no command, so its checked state is the evidence that the click arrived.
  EXPECT_NE(host.ById("check").State() & platform::htmlkit::state::kChecked, 0u);
  const std::vector<std::wstring> before = app.commands;
  // Accepted with kOk because the element is still there when asked. It is removed before the loop
  // runs, and the waiting click must then come to nothing.
  EXPECT_EQ(ObjectOf("gone")->accDoDefaultAction(Child(0)), HResult::kOk);
  host.ById("gone").Remove();
  platform::ui::RunPendingMessages();
  EXPECT_EQ(app.commands, before) << "no click on an element that went";
  EXPECT_EQ(root->accDoDefaultAction(AccVariant{AccVariant::Kind::kOther, 1, nullptr}), HResult::kInvalidArgument);
  // Only the object is cut off here; the button stays in the page and ObjectOf still finds the
  // same object, which now answers disconnected.
  ObjectOf("go")->Disconnect();
  EXPECT_EQ(ObjectOf("go")->accDoDefaultAction(Child(0)), HResult::kDisconnected);
}

// Once built, the tree follows the page: a pane shown brings its controls in,
// and an object whose name changed (the status) tells its peer, once.
TEST_F(AccessibilityTest, TheTreeFollowsThePageAndANewNameIsTold) {
  // Attributes on the body decide through the style sheet what is shown: "pane" reveals the
  // settings pane, and "status" picks one of the two texts. The test can so change the tree and a
  // name without touching the elements concerned.
  const auto root = Build(
      "<html><head><style>#pane { display: none } body[pane] #pane { display: block } .on, .off { display: none }"
      "body[status=on] .on, body[status=off] .off { display: block }</style></head><body status=off>"
      "<div id=status role=statusbar><span class=on>Protected</span><span class=off>Not protected</span></div>"
      "<button id=open qv_command=pane>Settings</button><div id=pane><button id=ok qv_command=ok>OK</button></div>"
      "</body></html>");
  ASSERT_NE(root, nullptr);
  // The status and the "open" button; "ok" is still hidden with its pane.
  ASSERT_EQ(Count(*root), 2);
  AtkObject* status = AccessiblePeerOf(*ObjectOf("status"));
  AtkObject* top = AccessiblePeerOf(*root);
  int renamed = 0;
  int added = 0;
  // The signal detail limits the count to changes of the name. The callback has to be a plain
  // function, so the counter travels as user data.
  g_signal_connect(status, "notify::accessible-name",
                   G_CALLBACK(+[](GObject*, GParamSpec*, gpointer count) { ++*static_cast<int*>(count); }), &renamed);
  g_signal_connect(top, "children-changed::add",
                   G_CALLBACK(+[](AtkObject*, guint, gpointer, gpointer count) { ++*static_cast<int*>(count); }),
                   &added);
  // A first pass over an unchanged page must not report the names the objects already had as new.
  FollowPageChanges(host);
  EXPECT_EQ(renamed, 0) << "nothing changed";

  host.GetDocument().Body().SetAttribute("pane", "settings");
  FollowPageChanges(host);
  ASSERT_EQ(Count(*root), 3);
  // The pane's div has no role, so its button hangs directly under the root, third in page order.
  EXPECT_EQ(root->Behavior()->Children()[2], host.ById("pane").SelectFirst("button"));
  EXPECT_EQ(added, 1);
  EXPECT_EQ(renamed, 0);

  host.GetDocument().Body().SetAttribute("status", "on");
  FollowPageChanges(host);
  EXPECT_EQ(NameOf(*ObjectOf("status")), L"Protected");
  EXPECT_EQ(renamed, 1);
  // The new name was told in the pass before, so a further pass without a change stays silent and
  // the count remains 1.
  FollowPageChanges(host);
  EXPECT_EQ(renamed, 1);
}

}  // namespace

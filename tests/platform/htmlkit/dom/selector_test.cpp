// Every selector the UI library uses, on one page shaped like its pages.
#include "platform/htmlkit/dom/constants.h"
#include "tests/platform/htmlkit/dom/dom_test_support.h"

#include <gtest/gtest.h>

namespace platform::htmlkit::testing {
namespace {

// The expected lists below depend on the order of these elements and on their ids, so a new
// element can change the result of several cases. The contents frame has no closing tag, yet the
// elements after it count as its siblings and not as its children. The table rows stand directly
// under the table, which the child selectors rely on.
constexpr std::string_view kPage = R"(<html><head><title>t</title></head>
<body id="body">
 <div id="taskbar" class="taskbar">
  <div id="tile1" class="tile" qv_command="app:x">Tile</div>
  <div class="sub_menu" id="submenu"><div class="item" id="item1">Item</div></div>
  <div class="sub" id="sub1" cur="">S1</div><div class="sub" id="sub2">S2</div>
 </div>
 <div class="list" id="list"><table id="tbl"><tr><th id="th1">H</th></tr><tr><td id="td1"><span id="in_td">x</span></td></tr></table></div>
 <caption id="cap1" class="sbox">C</caption>
 <frame id="contents" class="ipm_frame">
 <div ipm_url="http://x" id="ipm"><frame id="banner" class="ipm_frame"></frame></div>
 <widget type="select-dropdown" id="dd"><option id="o1">A</option><option id="o2">B</option></widget>
 <select id="sel"><option id="so1">1</option></select>
 <menu id="menu"><li id="li1" name="start_location">L</li></menu>
 <popup id="pop" name="popup" class="qv_combobox_popup"></popup>
 <div id="dlg_bottom"><button id="b_hidden" hidden>X</button><button id="ok">OK</button></div>
 <input id="edit1" RW="property:a/b/c" enable_when="#x" IDS="12">
 <div id="cond" show_when="#y"></div>
 <div class="qv_combobox" id="cb"><span class="txt" id="cbtxt">t</span></div>
 <span class="edit_cur_item" id="eci"></span>
 <div id="acc1" accesskey="S">A</div>
 <div class="expandable" id="exp"></div>
 <div REG="r1" id="reg1"></div>
 <div class="getval" id="gv"></div>
 <div invalid_value id="inv"></div>
 <div default_button id="defb"></div>
 <button class="flat_btn" id="fb"></button>
 <div class="path" id="path1"></div>
 <div class="btn big_link qv_button hyper" id="multi"></div>
 <div id="caption"></div>
 <div to_upper id="up1"></div>
 <widget id="chk" type="checkbox"></widget>
 <widget type="radio" id="rad"></widget>
 <widget type="button" id="wbtn"></widget>
 <div id="behavior_edit_menu"></div>
 <div class="desc" id="desc1"></div>
</body></html>)";

// Repeats the IDS and RW attributes of the outer page on purpose: a search that wrongly entered
// the frame would return the inner element as well.
constexpr std::string_view kContents =
    R"(<html><body id="cbody"><div id="inner" IDS="5" RW="property:x/y/z"><button id="inner_btn">b</button></div></body></html>)";

// Every test gets a freshly loaded page, so states set in one test do not reach another.
class SelectorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fixture.Load(kPage);
    // A failed assertion here also keeps the test body from running, so no test works on a page
    // without its frame.
    ASSERT_TRUE(fixture.document->LoadFrame(fixture.ById("contents"), kContents, DocumentOrigin{}));
    // Current and focus are run-time states that the markup does not set, so they are set here for
    // the :current and :focus cases.
    fixture.ById("o2").SetState(state::kCurrent, 0);
    fixture.ById("chk").SetState(state::kFocus, 0);
  }
  DomFixture fixture;
};

struct Case {
  std::string_view selector;
  std::string_view root;  // id of the element selected under; empty: the document root
  // The ids of the matches in document order, joined by single spaces; an element without an id
  // would appear under its tag.
  std::string_view expected;
};

// Results come in document order, whatever the order of the parts in a selector list, and an
// element that fits several parts appears once. In the list that starts with button,.btn the tile
// comes first although its part stands near the end, and multi, which fits four parts, is named a
// single time.
TEST_F(SelectorTest, SelectsWhatEveryQuotedSelectorNames) {
  const Case cases[] = {
      {"frame", "", "contents banner"},
      {".ipm_frame", "", "contents banner"},
      {"[ipm_url]", "", "ipm"},
      {"#taskbar *", "", "tile1 submenu item1 sub1 sub2"},
      {".tile", "", "tile1"},
      {"*[enable_when],*[show_when]", "", "edit1 cond"},
      {"*[RW]", "", "edit1"},
      {"*[RW]", "contents", "inner"},
      {"[REG]", "", "reg1"},
      {"caption.sbox", "", "cap1"},
      {"#contents", "", "contents"},
      {".sub[cur]", "", "sub1"},
      {"*[invalid_value]", "", "inv"},
      {"[default_button]", "", "defb"},
      {"widget[type=\"select-dropdown\"]", "", "dd"},
      {"menu li", "", "li1"},
      {"widget[type=\"select-dropdown\"] option", "", "o1 o2"},
      {"select option", "", "so1"},
      {"option:current", "", "o2"},
      {".qv_combobox_popup", "", "pop"},
      {"#behavior_edit_menu", "", "behavior_edit_menu"},
      {"[IDS],[to_upper]", "", "edit1 up1"},
      {"body", "", "body"},
      {"widget[type=\"checkbox\"]", "", "chk"},
      {"[qv_command=\"app:x\"]", "", "tile1"},
      {"[qv_command='app:x']", "", "tile1"},
      {".edit_cur_item", "", "eci"},
      {".qv_combobox > .txt", "", "cbtxt"},
      {"button,.btn,.big_link,.qv_button,*[qv_command],.hyper", "", "tile1 b_hidden ok fb multi"},
      {"[name=\"popup\"]", "", "pop"},
      {".list > table > tr > th", "", "th1"},
      {".taskbar", "", "taskbar"},
      {".taskbar .sub_menu", "", "submenu"},
      {".taskbar .sub_menu .item", "", "item1"},
      {".qv_combobox", "", "cb"},
      {".path", "", "path1"},
      {".txt", "", "cbtxt"},
      {"#caption", "", "caption"},
      {"caption, .txt, .text, .desc", "", "cap1 cbtxt desc1"},
      {"td > *", "", "in_td"},
      {"[accesskey]", "", "acc1"},
      {"[accesskey='S']", "", "acc1"},
      {"[accesskey], widget[type=\"select-dropdown\"], widget[type=\"radio\"], widget[type=\"button\"],button, "
       "input, .flat_btn, widget[type=\"checkbox\"]",
       "", "dd b_hidden ok edit1 acc1 fb chk rad wbtn"},
      {".flat_btn", "", "fb"},
      {"caption", "", "cap1"},
      {".expandable", "", "exp"},
      {"button:not(button[hidden])", "dlg_bottom", "ok"},
      {".getval", "", "gv"},
      {"*[IDS]", "", "edit1"},
      {"widget#ok,button#ok", "", "ok"},
      {"#inner", "", ""},
      {"#inner", "contents", "inner"},
      {".list", "", "list"},
      {"widget:focus", "", "chk"},
      {"li[name=start_location]", "", "li1"},
  };
  for (const Case& c : cases) {
    // When the root is a frame element, the search runs in the page inside it. That is why *[RW]
    // gives edit1 from the document root but inner from contents.
    const Element root = c.root.empty() ? fixture.document->Root() : fixture.ById(c.root);
    // Stops at once if the id is missing, since an empty result from a missing root could pass for
    // a correct one.
    ASSERT_TRUE(root) << c.root;
    // The selector and root are added to the message because all cases share this line.
    EXPECT_EQ(Names(root.Select(c.selector)), c.expected) << c.selector << " under '" << c.root << "'";
  }
}

// Select and SelectFirst stay within one document, while SelectFirstIntoFrames also looks through
// the pages of its frames.
TEST_F(SelectorTest, SearchesIntoFramesOnlyWhenAsked) {
  const Element root = fixture.document->Root();
  EXPECT_FALSE(root.SelectFirst("#inner_btn"));
  const Element found = root.SelectFirstIntoFrames("#inner_btn");
  ASSERT_TRUE(found);
  // The element belongs to the frame's own document. Climbing with FindAncestor crosses from there
  // to the frame element above, but a selector is matched within the element's document, so
  // #contents is not found as an ancestor.
  EXPECT_NE(found.GetDocument(), fixture.document.get());
  // A frame document's elements see the frame above them, selectors do not.
  EXPECT_EQ(found.FindAncestor("frame").AttributeOr("id"), "contents");
  EXPECT_FALSE(found.Matches("#contents button"));
  EXPECT_TRUE(found.Matches("#inner > button"));
}

// The hidden button directly precedes the ok button under the same parent, so both sibling
// combinators hold. An element is not its own sibling, hence the negative check.
TEST_F(SelectorTest, MatchesWithTheCombinatorsAndPseudoClasses) {
  const Element ok = fixture.ById("ok");
  EXPECT_TRUE(ok.Matches("#b_hidden + button"));
  EXPECT_TRUE(ok.Matches("#b_hidden ~ #ok"));
  EXPECT_FALSE(ok.Matches("#ok + button"));
  EXPECT_TRUE(ok.Matches("body div > button:last-child:enabled"));
  EXPECT_TRUE(fixture.ById("sub1").Matches(".sub:not(.tile, [hidden])"));
  // Disabling the parent makes the button match :disabled as well. This has to come after the
  // :enabled check above, which would otherwise fail.
  fixture.ById("dlg_bottom").SetState(state::kDisabled, 0);
  EXPECT_TRUE(ok.Matches(":disabled"));
  EXPECT_TRUE(fixture.document->Root().Matches(":root"));
  // Attribute values compare exactly; names do not care about case.
  EXPECT_TRUE(fixture.ById("edit1").Matches("[rw^=\"property:\"][Rw$='/c']"));
  // The stored value is app:x, so the upper-case form does not match, while the attribute names in
  // the check above match in any case.
  EXPECT_FALSE(fixture.ById("tile1").Matches("[qv_command=\"APP:X\"]"));
}

// A selector that is refused matches nothing as a whole: the valid parts of a,,b are not used
// either. All three entry points have to agree, and none of them throws.
TEST_F(SelectorTest, MalformedSelectorsMatchNothing) {
  const Element root = fixture.document->Root();
  // Five nested :not around p would amount to a plain :not(p), which fits the ok button. The empty
  // result therefore shows that nesting this deep is refused, not that it was evaluated.
  for (const std::string_view selector : {"", "[a=", "div >", ":not(", "##x", "a,,b", "p::before", ":unknown",
                                          "div[x='1]", "a b(", "*:not(:not(:not(:not(:not(p)))))"}) {
    EXPECT_TRUE(root.Select(selector).empty()) << selector;
    EXPECT_FALSE(root.SelectFirstIntoFrames(selector)) << selector;
    EXPECT_FALSE(fixture.ById("ok").Matches(selector)) << selector;
  }
}

}  // namespace
}  // namespace platform::htmlkit::testing

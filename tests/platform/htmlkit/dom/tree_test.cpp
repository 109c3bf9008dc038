/*
 * Checks the element tree and the parser through the handles a caller holds. The tests load markup
 * into a DomFixture, change the tree by Element calls, and compare attributes, child order or
 * serialised markup with what is expected. Handles are kept across removal, moves and the end of
 * the document, since callers may hold them that long. The parser tests feed in unusual, very deep
 * and broken markup and check that a usable document still comes out.
 */
#include "platform/htmlkit/dom/html_parser.h"
#include "tests/platform/htmlkit/dom/dom_test_support.h"

#include <gtest/gtest.h>

namespace platform::htmlkit::testing {
namespace {

TEST(DomTree, AttributeNamesIgnoreCaseAndKeepTheirFirstSpelling) {
  DomFixture fixture;
  fixture.Load(R"(<body><div id="d" RW="property:a/b/c"></div></body>)");
  const Element div = fixture.ById("d");
  EXPECT_EQ(div.AttributeOr("rw"), "property:a/b/c");
  EXPECT_EQ(div.AttributeOr("Rw"), "property:a/b/c");
  div.SetAttribute("REG", "x");
  div.SetAttribute("reg", "y");
  div.SetAttribute("cur", "");
  // The four are id, RW, REG and cur. Setting reg finds REG and changes its value in place, so
  // index 2 keeps the first spelling but now holds y.
  ASSERT_EQ(div.Attributes().size(), 4u);
  EXPECT_EQ(div.Attributes()[2].name, "REG");
  EXPECT_EQ(div.AttributeOr("Reg"), "y");
  EXPECT_TRUE(div.HasAttribute("cur"));
  // An attribute with an empty value is present, unlike a missing one, for which GetAttribute
  // gives no value at all.
  EXPECT_EQ(div.GetAttribute("cur"), std::optional<std::string>(""));
  div.RemoveAttribute("CUR");
  EXPECT_FALSE(div.HasAttribute("cur"));
  EXPECT_FALSE(div.GetAttribute("missing"));
  EXPECT_EQ(div.AttributeOr("missing", "fallback"), "fallback");
}

// Whether the markup wrote the body the parser always gives a document.
TEST(DomTree, TheBodyTheParserAddedIsToldFromOneTheMarkupWrote) {
  const std::pair<const char*, bool> cases[] = {
      {"<html><head></head></html>", true},
      {"", true},
      {"<p>x</p>", true},
      {"<html><body></body></html>", false},
      {"<BODY id=b>", false},
  };
  for (const auto& [markup, implied] : cases) {
    DomFixture fixture;
    fixture.Load(markup);
    EXPECT_EQ(fixture.document->Body().ImpliedByParser(), implied) << markup;
    EXPECT_FALSE(fixture.document->Body().Parent().ImpliedByParser()) << "the document's own root";
  }
}

TEST(DomTree, TextAndMarkupRoundTrip) {
  DomFixture fixture;
  fixture.Load(R"(<body><p id="p">a &amp; <b title='x"y'>b</b><br>c</p></body>)");
  const Element p = fixture.ById("p");
  EXPECT_EQ(p.Text(), "a & bc");
  // Serialising puts attribute values in double quotes whatever the markup used, so the quote
  // inside x"y has to be written as &quot;. The ampersand is escaped again, and br gets no end
  // tag.
  EXPECT_EQ(p.InnerHtml(), R"(a &amp; <b title="x&quot;y">b</b><br>c)");
  EXPECT_EQ(p.OuterHtml(), R"(<p id="p">a &amp; <b title="x&quot;y">b</b><br>c</p>)");
  // SetText takes its argument as characters, not markup, so the angle brackets come back escaped
  // and no element is made.
  p.SetText("<plain>");
  EXPECT_EQ(p.InnerHtml(), "&lt;plain&gt;");
  ASSERT_TRUE(p.SetInnerHtml("<i id=i>x</i><caption id=c>cap</caption>"));
  // The caption has no table around it, and must still be kept as an element next to the i.
  EXPECT_EQ(Names(p.Children()), "i c");
}

TEST(DomTree, CreateAppendInsertAndRemove) {
  DomFixture fixture;
  fixture.Load(R"(<body id="body"><ul id="list"><li id="a">a</li></ul></body>)");
  const Element list = fixture.ById("list");
  const Element b = fixture.document->CreateElement("li", "b");
  EXPECT_FALSE(b.IsAttached());
  b.SetAttribute("id", "b");  // a detached element takes no changes
  EXPECT_FALSE(b.HasAttribute("id"));
  ASSERT_TRUE(list.Append(b));
  EXPECT_TRUE(b.IsAttached());
  // The handle made by CreateElement is the same one that becomes attached; the caller needs no
  // new one after Append.
  EXPECT_NE(b.Uid(), 0u);
  b.SetAttribute("id", "b");
  const Element first = fixture.document->CreateElement("li", "0");
  ASSERT_TRUE(list.Insert(first, 0));
  first.SetAttribute("id", "first");
  EXPECT_EQ(Names(list.Children()), "first a b");
  // Inserting at 0 pushes the others along: a goes from 0 to 1 and b from 1 to 2.
  EXPECT_EQ(b.Index(), 2u);
  EXPECT_EQ(fixture.document->FindByUid(b.Uid()), b);
  EXPECT_FALSE(list.Append(list));               // not into itself
  EXPECT_FALSE(b.Append(fixture.ById("body")));  // nor into its own child
  // Append on an element that already has a parent takes it out of the old place first, so the
  // list drops to two children and b still works as a handle.
  ASSERT_TRUE(fixture.ById("body").Append(b));   // moving keeps the element
  EXPECT_EQ(Names(list.Children()), "first a");
  EXPECT_EQ(b.Parent().AttributeOr("id"), "body");
}

TEST(DomTree, HandleOfARemovedElementStaysSafeAndReportsDetached) {
  DomFixture fixture;
  fixture.Load(R"(<body><div id="outer"><span id="inner">x</span></div></body>)");
  const Element outer = fixture.ById("outer");
  const Element inner = fixture.ById("inner");
  const std::uint32_t uid = inner.Uid();
  outer.Remove();
  // Only outer was removed, but inner went with it, so both handles must answer alike: reads give
  // empty results, and changes and events do nothing.
  for (const Element& gone : {outer, inner}) {
    EXPECT_FALSE(gone.IsAttached());
    EXPECT_EQ(gone.GetDocument(), nullptr);
    EXPECT_FALSE(gone.Parent());
    EXPECT_EQ(gone.ChildCount(), 0u);
    EXPECT_EQ(gone.Text(), "");
    EXPECT_FALSE(gone.SendEvent(event::kButtonClick, gone));
    EXPECT_FALSE(gone.Click());
    gone.SetAttribute("x", "y");
    gone.SetState(state::kChecked, 0);
    gone.Remove();
    EXPECT_FALSE(gone.HasAttribute("x"));
  }
  // The uid was read while inner was attached; after removal it must no longer lead to the
  // element.
  EXPECT_FALSE(fixture.document->FindByUid(uid));
  // The document going away detaches too.
  const Element body = fixture.document->Body();
  fixture.document.reset();
  EXPECT_FALSE(body.IsAttached());
  EXPECT_EQ(body.OuterHtml(), "");
}

TEST(DomTree, NativeDataIsDroppedWithTheElement) {
  DomFixture fixture;
  fixture.Load(R"(<body><widget id="w"></widget></body>)");
  const Element widget = fixture.ById("w");
  auto child_window = std::make_shared<int>(42);
  widget.SetNativeData("p", child_window);
  ASSERT_NE(widget.NativeData("p"), nullptr);
  EXPECT_EQ(*std::any_cast<std::shared_ptr<int>>(*widget.NativeData("p")), 42);
  EXPECT_FALSE(widget.HasAttribute("p"));  // never written into the markup
  // Removing the element must release the stored value too. The use count of 1 shows that the
  // test's own pointer is the last one, so the document kept no copy.
  widget.Remove();
  EXPECT_EQ(widget.NativeData("p"), nullptr);
  EXPECT_EQ(child_window.use_count(), 1);
}

TEST(DomParser, KeepsFrameAndCaptionThroughARoundTrip) {
  DomFixture fixture;
  const std::string page =
      R"(<body><caption id="c1">Title</caption><div><frame id="f1" src="res:x"><frame id="f2"/></div>)"
      R"(<table><caption id="c2">In table</caption><tr><td>1</td></tr></table></body>)";
  fixture.Load(page);
  // The first output may differ from the source, as with f2, which was written with a slash. What
  // must hold is that parsing this output and writing it again changes nothing.
  const std::string once = fixture.document->Root().OuterHtml();
  EXPECT_EQ(Names(fixture.document->Root().Select("frame, caption")), "c1 f1 f2 c2");
  EXPECT_EQ(fixture.ById("f1").ChildCount(), 0u);  // a frame holds no markup of its own
  EXPECT_EQ(fixture.ById("c2").Parent().Tag(), "table");
  fixture.Load(once);
  EXPECT_EQ(fixture.document->Root().OuterHtml(), once);
  EXPECT_NE(once.find("<frame id=\"f1\" src=\"res:x\"></frame>"), std::string::npos);
  // The table row was written straight into the table, and the parser must not add a tbody around
  // it.
  EXPECT_EQ(once.find("tbody"), std::string::npos);
}

TEST(DomParser, CapsDeepNestingAndKeepsTheText) {
  DomFixture fixture;
  std::string deep;
  constexpr int kLevels = 100000;  // the tree builder alone would take minutes
  for (int i = 0; i < kLevels; ++i) deep += "<div>";
  deep += "bottom";
  for (int i = 0; i < kLevels; ++i) deep += "</div>";
  fixture.Load(deep);
  // The 100000 levels are cut to the depth the program budget allows, while the text inside the
  // innermost div is kept and ends up in the body.
  EXPECT_LE(detail::SubtreeDepth(*fixture.document->RootNode()), kProgramBudget.depth);
  EXPECT_EQ(fixture.document->Body().Text(), "bottom");
  // Nor can the cap be passed by building the tree by hand.
  Element at = fixture.document->Body();
  while (at.ChildCount() > 0) at = at.Child(0);
  // The loop above follows first children to the deepest element. One more div below it would pass
  // the cap, so Append refuses.
  EXPECT_FALSE(at.Append(fixture.document->CreateElement("div")));
}

TEST(DomParser, BrokenMarkupStillGivesADocument) {
  DomFixture fixture;
  // The cases are loaded one after another into the same document, so each also checks that a load
  // replaces whatever the broken page before it left.
  for (const std::string_view broken :
       {"", "<", "<<<>>>", "<div <p>>", "</html></body>", "<table><tr><td>x", "<frame", "<caption", "<!-- unterminated",
        "<script>if (a < b) <frame></script>", "\xff\xfe\x00<p>", "<a><table><a></table>",
        "<style>p { color: red </style><p x='>'>t"}) {
    fixture.Load(broken);
    ASSERT_TRUE(fixture.document->Body()) << broken;
  }
  fixture.Load("<script>if (a < b) <frame></script>");
  EXPECT_FALSE(fixture.document->Root().SelectFirst("frame"));  // script text is not markup
}

}  // namespace
}  // namespace platform::htmlkit::testing

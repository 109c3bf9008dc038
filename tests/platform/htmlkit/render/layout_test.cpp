/*
 * Checks the geometry the view reports after layout: intrinsic sizes, nested boxes, hit tests and
 * scroll positions. Nothing is painted; each test loads markup with no body margin, so that
 * expected coordinates can be added up from the styles, and queries the view. Rectangles and
 * points share the view's coordinates, which take scrolling into account.
 */
#include "tests/platform/htmlkit/render/render_test_support.h"

#include <gtest/gtest.h>

namespace platform::htmlkit::testing {
namespace {

TEST(RenderLayout, IntrinsicWidthsAndHeightForWidth) {
  RenderFixture fixture;
  fixture.Load(R"(<body style="margin:0"><div id="t" style="display:inline-block">Connected to a very
      distant location</div></body>)");
  const Element text = fixture.ById("t");
  const int narrow = fixture.view.ElementMinWidth(text);
  const int wide = fixture.view.ElementMaxWidth(text);
  EXPECT_GT(narrow, 20);
  // The narrow width is bounded by the longest word and the wide one holds all six words on a
  // line, hence the wide factor between them.
  EXPECT_GT(wide, 3 * narrow);
  const int one_line = fixture.view.ElementHeightForWidth(text, wide);
  EXPECT_GT(one_line, 10);
  EXPECT_GE(fixture.view.ElementHeightForWidth(text, narrow), 3 * one_line);
  // Measuring leaves the layout as it was.
  EXPECT_EQ(fixture.view.Box(text)->width, wide);
  // The document as a whole.
  EXPECT_EQ(fixture.view.MaxWidth(), wide);
  // The body has no margin and the block is its only content, so the document's widths equal the
  // block's.
  EXPECT_EQ(fixture.view.MinWidth(), narrow);
  EXPECT_EQ(fixture.view.HeightForWidth(wide), one_line);
}

TEST(RenderLayout, BoxesNestContentPaddingBorderMargin) {
  RenderFixture fixture;
  fixture.Load(R"(<body style="margin:0"><div id="b" style="display:inline-block; margin:5px 6px; border:2px solid;
      padding:3px 4px; width:100px; height:20px"></div></body>)");
  const Element box = fixture.ById("b");
  // From the outside in: the margin box starts at 0,0 and is 124 x 40. Margins of 6 and 5 put the
  // border box at 6,5, the border of 2 puts the padding box at 8,7, and padding of 4 and 3 puts
  // the content at 12,10.
  EXPECT_EQ(fixture.view.Box(box, BoxKind::kMargin), (Rect{0, 0, 100 + 2 * (4 + 2 + 6), 20 + 2 * (3 + 2 + 5)}));
  EXPECT_EQ(fixture.view.Box(box, BoxKind::kBorder), (Rect{6, 5, 112, 30}));
  EXPECT_EQ(fixture.view.Box(box, BoxKind::kPadding), (Rect{8, 7, 108, 26}));
  EXPECT_EQ(fixture.view.Box(box, BoxKind::kContent), (Rect{12, 10, 100, 20}));
  box.SetStyleAttribute("display", "none");
  // An element that is not displayed has no box at all, rather than an empty one.
  EXPECT_FALSE(fixture.view.Box(box));
}

TEST(RenderLayout, HitTestFindsTheInnermostElement) {
  RenderFixture fixture;
  fixture.Load(R"(<body id="body" style="margin:0"><div id="outer" style="padding:10px; width:200px">
      <span id="inner">text</span></div></body>)");
  const auto inner = *fixture.view.Box(fixture.ById("inner"));
  EXPECT_EQ(fixture.view.ElementAt({inner.x + 2, inner.y + 2}), fixture.ById("inner"));
  // This point lies in the 10 pixel padding of "outer", before its text.
  EXPECT_EQ(fixture.view.ElementAt({3, 3}), fixture.ById("outer"));
  // Far below the one line of content, past the end of the body, the root element takes the hit.
  EXPECT_EQ(fixture.view.ElementAt({390, 290}).Tag(), "html");
}

TEST(RenderLayout, ScrollingMovesTheContentOfAnOverflowBox) {
  RenderFixture fixture;
  std::string lines;
  for (int i = 0; i < 20; ++i) lines += "<div id=\"l" + std::to_string(i) + "\" style=\"height:20px\">line</div>";
  fixture.Load(R"(<body style="margin:0"><div id="list" style="overflow:auto; height:100px; width:200px">)" + lines +
               "</div></body>");
  const Element list = fixture.ById("list");
  EXPECT_EQ(fixture.view.ElementAt({5, 45}), fixture.ById("l2"));
  // Scrolling by a line inside the list moves the list, the box around it that scrolls.
  EXPECT_TRUE(fixture.view.ScrollBy(fixture.ById("l2"), 0, 60));
  EXPECT_EQ(list.ScrollY(), 60);
  // 45 in the view is now 45 + 60 = 105 in the content, within the sixth line's 100 to 119; that
  // line's top shows at 100 - 60 = 40.
  EXPECT_EQ(fixture.view.ElementAt({5, 45}), fixture.ById("l5"));
  EXPECT_EQ(fixture.view.Box(fixture.ById("l5"))->y, 40);
  // Scrolling stops at the end of the content.
  fixture.view.ScrollBy(list, 0, 10000);
  EXPECT_EQ(list.ScrollY(), 20 * 20 - 100);
  // The wheel scrolls the box under the pointer.
  EXPECT_TRUE(fixture.view.MouseWheel({5, 45}, 2, 0));
  // A positive wheel delta scrolls back up, 40 pixels a step: 300 - 2 * 40 = 220.
  EXPECT_EQ(list.ScrollY(), 20 * 20 - 100 - 80);
}

}  // namespace
}  // namespace platform::htmlkit::testing

/*
 * Paints small pages onto the fixture's in-memory surface and reads pixels back, to show that
 * changed attributes, element states, run-time styles and control values reach the next painting.
 * Each test loads a page, paints, changes the document and paints again, since Pixel and Snapshot
 * see only what the last Paint left on the surface. The first test expects exact colours from its
 * own style sheet; the second compares one painting with another, because its page sets no colours
 * for the controls.
 */
#include "tests/platform/htmlkit/render/render_test_support.h"

#include <gtest/gtest.h>

namespace platform::htmlkit::testing {
namespace {

// The main window's way of showing state: the body's attributes pick which
// blocks the style sheet shows.
constexpr std::string_view kStatusPage = R"(<head><style>
  body { margin: 0; }
  .show_when_connected, .show_when_disconnected { display: none; width: 100px; height: 40px; }
  body[status="connected"] .show_when_connected { display: block; background-color: #00ff00; }
  body[status="disconnected"] .show_when_disconnected { display: block; background-color: #ff0000; }
  #toggle { width: 60px; height: 20px; background-color: #0000ff; }
  #toggle:checked { background-color: #ffff00; }
  #toggle:disabled { background-color: #808080; }
</style></head>
<body status="disconnected"><div class="show_when_connected">on</div><div class="show_when_disconnected">off</div>
<div id="toggle"></div></body>)";

TEST(RenderPaint, BodyAttributeAndStateChangesRepaintTheRightBlocks) {
  RenderFixture fixture;
  fixture.Load(kStatusPage);
  fixture.Paint();
  // The shown block covers x 0 to 99 and y 0 to 39, so (80, 30) lies in it; the 60 by 20 toggle
  // starts at y 40, so (10, 50) lies in that. The hidden block takes no room, so both points stay
  // right when the status flips.
  EXPECT_EQ(fixture.Pixel(80, 30), 0xFF0000u);
  EXPECT_EQ(fixture.Pixel(10, 50), 0x0000FFu);

  fixture.document->Body().SetAttribute("status", "connected");
  fixture.Paint();
  EXPECT_EQ(fixture.Pixel(80, 30), 0x00FF00u);

  const Element toggle = fixture.ById("toggle");
  // The first argument holds the state bits to set, the second those to clear.
  toggle.SetState(state::kChecked, 0);
  fixture.Paint();
  EXPECT_EQ(fixture.Pixel(10, 50), 0xFFFF00u);
  // An ancestor's disabled state reaches the element's :disabled rules.
  fixture.document->Body().SetState(state::kDisabled, 0);
  fixture.Paint();
  // The toggle is still checked, so both state rules match with equal weight and the later one in
  // the sheet, grey, wins.
  EXPECT_EQ(fixture.Pixel(10, 50), 0x808080u);
  // A run-time style attribute wins over the sheet.
  toggle.SetStyleAttribute("background-color", "#123456");
  fixture.Paint();
  EXPECT_EQ(fixture.Pixel(10, 50), 0x123456u);
  // Both overrides are taken back; the toggle's own checked bit was never cleared, so yellow
  // returns and not the first blue.
  toggle.SetStyleAttribute("background-color", "");
  fixture.document->Body().SetState(0, state::kDisabled);
  fixture.Paint();
  EXPECT_EQ(fixture.Pixel(10, 50), 0xFFFF00u);
}

TEST(RenderPaint, ControlsShowTheirStateAndValue) {
  RenderFixture fixture(300, 100);
  fixture.Load(R"(<body style="margin:0"><input type="checkbox" id="c" style="margin:0">
      <progress id="p" value="0" style="margin:0; width:100px"></progress></body>)");
  const auto check_box = *fixture.view.Box(fixture.ById("c"));
  const auto progress_box = *fixture.view.Box(fixture.ById("p"));
  fixture.Paint();
  const std::string unchecked = fixture.Snapshot();
  // The same point is sampled at value 0 and at 100, when the filled part has to have passed the
  // middle.
  const auto progress_middle = fixture.Pixel(progress_box.x + progress_box.width / 2, progress_box.y + 5);
  fixture.ById("c").SetValue(Value(true));
  fixture.ById("p").SetValue(Value(100));
  fixture.Paint();
  EXPECT_NE(fixture.Snapshot(), unchecked);
  EXPECT_NE(fixture.Pixel(progress_box.x + progress_box.width / 2, progress_box.y + 5), progress_middle);
  // The check mark lies inside the box.
  bool marked = false;
  // The inset of two pixels keeps the box's outline from counting as the mark.
  for (int y = check_box.y + 2; y < check_box.Bottom() - 2; ++y) {
    for (int x = check_box.x + 2; x < check_box.Right() - 2; ++x) {
      if (fixture.Pixel(x, y) != 0xFFFFFFu) marked = true;
    }
  }
  EXPECT_TRUE(marked);
}

}  // namespace
}  // namespace platform::htmlkit::testing

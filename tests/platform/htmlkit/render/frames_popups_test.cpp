/*
 * Lays out and paints small pages to check how frames and popups take part in the view: where
 * their boxes lie, which pixels they cover and which element the pointer finds. Frame content is
 * handed straight to LoadFrame, so nothing is fetched. Popups open either through ShowPopup or by
 * a click on a drop-down, then appear in PopupLayers until a click, a press outside or a key
 * closes them. Boxes inside frames and popups are in the same view coordinates that the mouse
 * calls take, so the tests feed a box's position back as a pointer position.
 */
#include "tests/fixtures/htmlkit/pixels.h"
#include "tests/platform/htmlkit/render/render_test_support.h"

#include <gtest/gtest.h>

#include <string>

namespace platform::htmlkit::testing {
namespace {

TEST(RenderFrames, AFramePaintsItsOwnDocumentWithItsOwnStyles) {
  RenderFixture fixture;
  fixture.Load(R"(<head><style>p { color: red } #banner { width: 200px; height: 60px; margin: 10px }</style></head>
      <body style="margin:0"><frame id="banner"></frame><p id="outer">outer</p></body>)");
  ASSERT_TRUE(fixture.document->LoadFrame(
      fixture.ById("banner"),
      R"(<head><style>body { margin: 0; background-color: #0080ff } p { margin: 0 }</style></head>
         <body><p id="ad" style="padding-left:30px">Ad</p></body>)",
      DocumentOrigin{}));
  fixture.Paint();
  // The margin of 10 puts the frame at x 10 to 210 and y 10 to 70. This point lies inside it near
  // the lower left corner, and x 215 on the next line is 5 pixels past its right edge.
  EXPECT_EQ(fixture.Pixel(15, 65), 0x0080FFu);
  EXPECT_NE(fixture.Pixel(215, 40), 0x0080FFu);  // clipped to the frame
  const Element ad = fixture.ById("ad");
  const auto box = fixture.view.Box(ad, BoxKind::kContent);
  ASSERT_TRUE(box);
  // The frame's margin of 10 plus the paragraph's own padding of 30: the box is given in the outer
  // view, not relative to the frame.
  EXPECT_EQ(box->x, 10 + 30);
  EXPECT_EQ(box->y, 10);
  // The hit test goes through the frame to the element inside it instead of stopping at the frame
  // element.
  EXPECT_EQ(fixture.view.ElementAt({box->x + 3, box->y + 3}), ad);
  // The frame's rules stay in the frame: the outer page's red paragraphs do not reach it.
  EXPECT_NE(ad.ComputedStyle("color"), "red");
}

TEST(RenderFrames, AFrameWithoutASizeTakesItsDocumentsHeight) {
  RenderFixture fixture;
  fixture.Load(R"(<body style="margin:0"><frame id="f"></frame><div id="after">after</div></body>)");
  fixture.document->LoadFrame(fixture.ById("f"), R"(<body style="margin:0"><div style="height:77px"></div></body>)",
                              DocumentOrigin{});
  // The only content is a div 77 pixels high and the margins are zero, so the frame is exactly as
  // high and the next block starts right below it.
  EXPECT_EQ(fixture.view.Box(fixture.ById("f"))->height, 77);
  EXPECT_EQ(fixture.view.Box(fixture.ById("after"))->y, 77);
}

// The anchor lies at x 40 and y 30 and is 20 high, so a popup below it starts at y 50. Two items
// of 20 pixels make the menu at least 40 high.
constexpr std::string_view kMenuPage = R"(<head><style>
  #popup li { height: 20px; }
</style></head><body style="margin:0">
  <div id="anchor" style="margin-left:40px; margin-top:30px; width:100px; height:20px">Amsterdam</div>
  <menu id="popup" style="display:none"><li id="a" name="start_location">Amsterdam</li><li id="b">Paris</li></menu>
</body>)";

TEST(RenderPopups, APopupLiesBelowItsAnchorAndTakesThePointer) {
  RenderFixture fixture;
  fixture.Load(kMenuPage);
  const Element popup = fixture.ById("popup");
  // The menu is hidden by its style and is no layer until ShowPopup is called.
  EXPECT_TRUE(fixture.view.PopupLayers().empty());
  ASSERT_TRUE(fixture.document->ShowPopup(popup, fixture.ById("anchor"), kPopupBelowAnchor));
  const auto layers = fixture.view.PopupLayers();
  ASSERT_EQ(layers.size(), 1u);
  EXPECT_EQ(layers[0].rect.x, 40);
  EXPECT_EQ(layers[0].rect.y, 50);
  // A lower bound, since the menu may add spacing of its own around the two items.
  EXPECT_GE(layers[0].rect.height, 40);
  const auto b = fixture.view.Box(fixture.ById("b"));
  ASSERT_TRUE(b);
  EXPECT_EQ(fixture.view.ElementAt({b->x + 2, b->y + 2}), fixture.ById("b"));
  // Releasing over an item clicks it and closes the popup.
  fixture.view.MouseDown({b->x + 2, b->y + 2}, button::kMain, 0);
  fixture.view.MouseUp({b->x + 2, b->y + 2}, button::kMain, 0);
  EXPECT_TRUE(fixture.view.PopupLayers().empty());
  // Closing also clears the popup state on the element, not just the view's list of layers.
  EXPECT_FALSE(popup.State() & state::kPopup);
}

TEST(RenderPopups, APressOutsideClosesThePopup) {
  RenderFixture fixture;
  fixture.Load(kMenuPage);
  fixture.document->ShowPopup(fixture.ById("popup"), fixture.ById("anchor"));
  fixture.Paint();
  const std::string shown = fixture.Snapshot();
  // The press alone closes the popup; no release follows.
  fixture.view.MouseDown({300, 250}, button::kMain, 0);
  EXPECT_TRUE(fixture.view.PopupLayers().empty());
  fixture.Paint();
  // Comparing the painted pictures shows that the popup is gone from the screen as well as from
  // the layer list, so both snapshots need a Paint before them.
  EXPECT_NE(fixture.Snapshot(), shown);
}

// A menu opened from the keyboard is used with it: the arrows move through
// its items, Enter clicks the current one and closes it, Escape closes it.
TEST(RenderPopups, AnOpenMenuTakesTheArrowsEnterAndEscape) {
  // Records the id of each clicked menu item. Returning false leaves the event unhandled, so
  // listening does not stop the menu's own reaction.
  class MenuClicks : public EventHandler {
   public:
    std::uint32_t Subscription() const override { return group::kBehaviorEvent; }
    bool OnEvent(const Element&, BehaviorEvent& event) override {
      if (event.code == event::kMenuItemClick) clicked.push_back(event.target.AttributeOr("id"));
      return false;
    }
    std::vector<std::string> clicked;
  };
  RenderFixture fixture;
  fixture.Load(kMenuPage);
  auto clicks = std::make_shared<MenuClicks>();
  fixture.document->AttachWindowHandler(clicks);
  const Element popup = fixture.ById("popup");
  ASSERT_TRUE(fixture.document->ShowPopup(popup, fixture.ById("anchor")));
  // A true result means the view used the key. With nothing current yet, the first press moves to
  // "a" and the second to "b".
  EXPECT_TRUE(fixture.view.Key(key::kDown, key::kDownArrow, 0));
  EXPECT_TRUE(fixture.view.Key(key::kDown, key::kDownArrow, 0));
  EXPECT_NE(fixture.ById("b").State() & state::kCurrent, 0u);
  EXPECT_TRUE(fixture.view.Key(key::kDown, key::kReturn, 0));
  EXPECT_EQ(clicks->clicked, std::vector<std::string>{"b"});
  EXPECT_TRUE(fixture.view.PopupLayers().empty());
  // A closed popup can be shown again with the same element and anchor.
  ASSERT_TRUE(fixture.document->ShowPopup(popup, fixture.ById("anchor")));
  EXPECT_TRUE(fixture.view.Key(key::kDown, key::kEscape, 0));
  EXPECT_TRUE(fixture.view.PopupLayers().empty());
  // Still the one click from Enter: Escape closed the menu without choosing an item.
  EXPECT_EQ(clicks->clicked.size(), 1u);
}

TEST(RenderPopups, ADropDownOpensItsListAndChoosesByPointer) {
  RenderFixture fixture;
  fixture.Load(R"(<body style="margin:0"><widget type="select-dropdown" id="mode">
      <option value="0">Leave unsecured</option><option value="1">Offer to connect</option>
      <option value="2">Connect automatically</option></widget></body>)");
  const Element mode = fixture.ById("mode");
  const auto box = *fixture.view.Box(mode);
  // A full click, press and release, opens the list, and the list has to stay open after the
  // release.
  fixture.view.MouseDown({box.x + 5, box.y + 5}, button::kMain, 0);
  fixture.view.MouseUp({box.x + 5, box.y + 5}, button::kMain, 0);
  const auto layers = fixture.view.PopupLayers();
  ASSERT_EQ(layers.size(), 1u);
  EXPECT_TRUE(layers[0].list);
  // There is room below the drop-down here, so the list starts exactly at its bottom edge.
  EXPECT_EQ(layers[0].rect.y, box.Bottom());
  EXPECT_GE(layers[0].rect.width, box.width);
  // Children count from zero, so this is the option with the value "2".
  const Element third = mode.Child(2);
  // Read after the list has opened, so that the box is the option's place in the open list.
  const auto option = *fixture.view.Box(third);
  fixture.view.MouseDown({option.x + 3, option.y + 3}, button::kMain, 0);
  fixture.view.MouseUp({option.x + 3, option.y + 3}, button::kMain, 0);
  EXPECT_EQ(mode.GetValue(), Value("2"));
  EXPECT_TRUE(fixture.view.PopupLayers().empty());
}

// A popup is laid out apart from the page: a float at the top of the page
// (a caption's title) does not push the first item of a menu aside.
TEST(RenderPopups, EveryItemOfAMenuStartsAtTheSamePlaceWhateverFloatsThePageHas) {
  RenderFixture fixture(420, 300);
  fixture.Load(R"(<head><style>
      #caption { height: 34px; } #title { float: left; padding: 9px 0 0 14px; }
      #popup { display: none; margin: 0; padding: 2px 0; text-align: left; }
      #popup li { display: block; padding: 4px 12px; white-space: nowrap; }
    </style></head><body style="margin:0"><div id="caption"><span id="title">Veilpath</span></div>
    <div id="anchor" style="width:150px">Choose</div><menu id="popup"></menu></body>)");
  const Element popup = fixture.ById("popup");
  // The menu is empty in the page and filled afterwards, so its layout has to take in elements
  // added after the load.
  for (const char* text : {"Optimal location (Frankfurt, Germany)", "Netherlands - Amsterdam", "Paris"}) {
    const Element item = fixture.document->CreateElement("li", text);
    popup.Append(item);
    item.SetAttribute("name", "start_location");
  }
  ASSERT_TRUE(fixture.document->ShowPopup(popup, fixture.ById("anchor"), kPopupBelowAnchor));
  fixture.Paint();
  std::vector<int> starts;
  for (const Element& item : popup.Children()) {
    const auto box = *fixture.view.Box(item);
    // Finds the part of the item's box where the paint differs from the white background, which
    // shows where the text was really drawn. The box alone would not reveal text pushed aside
    // within it.
    const auto ink = Veilpath::testing::FindInk([&](int x, int y) { return fixture.Pixel(x, y); }, box, 0xFFFFFF, 200);
    ASSERT_TRUE(ink) << item.Text();
    starts.push_back(ink->x - box.x);
  }
  // The items begin with different letters, whose shapes leave slightly different blank space on
  // the left, so two pixels of difference are allowed.
  EXPECT_LE(std::abs(starts[0] - starts[1]), 2) << starts[0] << " " << starts[1];
  EXPECT_LE(std::abs(starts[1] - starts[2]), 2) << starts[1] << " " << starts[2];
}

// A long drop-down list near the bottom of the screen: it stays inside the
// popup area, shows the chosen option when it opens and as the arrow keys
// move the choice, and the wheel scrolls it rather than the page behind.
TEST(RenderPopups, ALongListFitsThePopupAreaAndScrollsToItsChoice) {
  RenderFixture fixture(400, 300);
  std::string page = R"(<body style="margin:0"><div style="height:200px"></div>
      <widget type="select-dropdown" id="language">)";
  for (int i = 0; i < 24; ++i)
    page += "<option value=\"" + std::to_string(i) + "\">Language " + std::to_string(i) + "</option>";
  // The tall block makes the page higher than the 300 pixel view, so the page could scroll if the
  // wheel reached it.
  page += "</widget><div style=\"height:600px\"></div></body>";
  fixture.Load(page);
  const Element list = fixture.ById("language");
  // Chosen before the list opens, and far enough down that the list must scroll to show it.
  list.SetValue(Value("20"));
  const auto box = *fixture.view.Box(list);
  const Rect area{0, -100, 400, 420};  // the work area: 100 pixels above the view, 120 below it
  // The area has to be set before the click, because the list is placed as it opens.
  fixture.view.SetPopupArea(area);
  fixture.view.MouseDown({box.x + 5, box.y + 5}, button::kMain, 0);
  fixture.view.MouseUp({box.x + 5, box.y + 5}, button::kMain, 0);
  auto layers = fixture.view.PopupLayers();
  ASSERT_EQ(layers.size(), 1u);
  const Rect rect = layers[0].rect;
  EXPECT_GE(rect.y, area.y);
  EXPECT_LE(rect.Bottom(), area.Bottom());
  EXPECT_GT(layers[0].content_height, rect.height) << "24 options do not fit: the list scrolls";
  // The spacer puts the drop-down at y 200 and the area runs from -100 to 320. That leaves 300
  // pixels above and less than 120 below, so the list opens upward and ends where the drop-down
  // begins.
  EXPECT_EQ(rect.Bottom(), box.y) << "more room above the drop-down than below it";
  // An option counts as in view when its whole height lies within the list's rectangle, so one cut
  // off at an edge does not. The rectangle is the one taken at opening, which scrolling does not
  // move.
  const auto in_view = [&](const Element& option) {
    const auto shown = fixture.view.Box(option);
    return shown && shown->y >= rect.y && shown->Bottom() <= rect.Bottom();
  };
  EXPECT_TRUE(in_view(list.Child(20))) << "the chosen option shows as the list opens";
  EXPECT_FALSE(in_view(list.Child(0)));

  // The wheel over the list scrolls the list, never the page.
  const int page_scroll = fixture.document->Root().ScrollY();
  const Point middle{rect.x + 10, rect.y + rect.height / 2};
  // More turns than needed to reach the top, so this also checks that the scroll position stops at
  // 0 and does not go negative.
  for (int i = 0; i < 20; ++i) fixture.view.MouseWheel(middle, 1, 0);
  EXPECT_EQ(fixture.view.PopupLayers()[0].scroll, 0);
  EXPECT_TRUE(in_view(list.Child(0)));
  EXPECT_EQ(fixture.document->Root().ScrollY(), page_scroll);
  // With the list at its top, a point 6 pixels below its edge falls on the first option, so the
  // hit test must take the new scroll position into account.
  const Element under = fixture.view.ElementAt({rect.x + 10, rect.y + 6});
  EXPECT_EQ(under, list.Child(0)) << "the pointer finds the option drawn under it";

  // The arrow keys move the choice, and the list follows it.
  for (int i = 0; i < 3; ++i) fixture.view.Key(key::kDown, key::kDownArrow, 0);
  // Three steps from 20 lead to 23, the last of the 24 options. The wheel left the list at its
  // top, so it has to scroll back down to show the choice.
  EXPECT_EQ(list.GetValue(), Value("23"));
  EXPECT_TRUE(in_view(list.Child(23)));
  fixture.Paint();
}

}  // namespace
}  // namespace platform::htmlkit::testing

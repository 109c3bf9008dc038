#include "tests/platform/htmlkit/render/render_test_support.h"

#include <gtest/gtest.h>

namespace platform::htmlkit::testing {
namespace {

class Clicks : public EventHandler {
 public:
  std::uint32_t Subscription() const override { return group::kBehaviorEvent; }
  bool OnEvent(const Element&, BehaviorEvent& event) override {
    if (event.code == event::kButtonClick) clicked.push_back(event.target.AttributeOr("id"));
    return false;
  }
  std::vector<std::string> clicked;
};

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
  fixture.view.MouseUp({first.Right() + 200, first.y + 5}, button::kMain, 0);
  fixture.view.MouseDown({first.x + 5, first.y + 5}, button::kMain, 0);
  fixture.view.MouseUp({first.x + 6, first.y + 6}, button::kMain, 0);
  EXPECT_EQ(clicks->clicked, (std::vector<std::string>{"check", "first"}));
  EXPECT_EQ(fixture.document->FocusElement(), fixture.ById("first"));
}

TEST(RenderInput, HoverFollowsThePointerAndRestyles) {
  RenderFixture fixture;
  fixture.Load(kForm);
  const auto first = *fixture.view.Box(fixture.ById("first"));
  fixture.Paint();
  EXPECT_NE(fixture.Pixel(first.x + 3, first.y + 3), 0xFF00FFu);
  fixture.view.MouseMove({first.x + 3, first.y + 3}, 0);
  EXPECT_TRUE(fixture.ById("first").State() & state::kHover);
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
  for (int i = 0; i < 5; ++i) {
    EXPECT_TRUE(fixture.view.Key(key::kDown, key::kTab, 0));
    visited.push_back(fixture.document->FocusElement().AttributeOr("id"));
  }
  EXPECT_EQ(visited, (std::vector<std::string>{"first", "check", "edit", "last", "first"}));
  EXPECT_TRUE(fixture.document->FocusElement().State() & state::kTabFocus);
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
  const std::string empty = fixture.Snapshot();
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
  EXPECT_FALSE(fixture.view.RunPending());
}

}  // namespace
}  // namespace platform::htmlkit::testing

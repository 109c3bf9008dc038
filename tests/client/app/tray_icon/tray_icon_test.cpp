// The tray icon's look per service state, its animation on the tray window's
// timer, its tooltip, and the menu's labels and states.
#include "client/app/tray_icon/tray_icon_controller.h"
#include "client/app/tray_icon/tray_menu.h"
#include "platform/os/virtual_clock.h"

#include <gtest/gtest.h>

namespace {

using platform::tray::IconImage;
using platform::tray::Menu;

// The icon in the notification area as the controller left it.
class RecordedTrayIcon final : public platform::tray::TrayIcon {
 public:
  // Kept outside the icon because the record must outlive it: removal is noticed in the icon's
  // destructor, when its own members are about to go.
  struct Seen {
    std::vector<IconImage> icons;
    std::vector<std::string> tooltips;
    std::vector<Menu> menus;
    std::vector<Menu> popups;
    bool removed = false;
  };
  explicit RecordedTrayIcon(Seen& seen) : seen_(seen) {}
  ~RecordedTrayIcon() override { seen_.removed = true; }
  void SetIcon(const IconImage& icon) override { seen_.icons.push_back(icon); }
  void SetTooltip(const std::string& text) override { seen_.tooltips.push_back(text); }
  void SetMenu(const Menu& menu) override { seen_.menus.push_back(menu); }
  void PopupMenu(const Menu& menu) override { seen_.popups.push_back(menu); }
  const char* Kind() const override { return "recorded"; }

 private:
  Seen& seen_;
};

// A single opaque pixel in ARGB order. The shade serves as an identity, so comparing images tells
// which icon or frame was set.
IconImage Solid(std::uint8_t shade) { return IconImage{1, 1, {255, shade, shade, shade}}; }

class TrayIconTest : public ::testing::Test {
 protected:
  // The window is declared before the handle, so it is already built when it is registered here.
  TrayIconTest() : handle(platform::ui::RegisterTarget(window)) {}
  ~TrayIconTest() override { platform::ui::UnregisterTarget(handle); }

  // Shade 1 is the normal icon, 2 the connected one, and 3 to 5 are the animation frames. The
  // factory passed in replaces the real tray; it writes into the fixture, which must outlive the
  // controller.
  TrayIconController Controller(bool tray_serves = true) {
    return TrayIconController(handle, 0x83FC, timers, TrayIcons{Solid(1), Solid(2), {Solid(3), Solid(4), Solid(5)}},
                              [this, tray_serves](const platform::tray::TrayTarget& target, const IconImage& icon,
                                                  const std::string& tooltip, const Menu&) {
                                std::unique_ptr<platform::tray::TrayIcon> made;
                                // A null icon stands for a desktop without a tray and makes
                                // AddTrayIcon return false.
                                if (!tray_serves) return made;
                                EXPECT_EQ(target.icon_id, 139u);
                                EXPECT_EQ(target.id, "VeilpathTrayIcon");
                                // The first icon and tooltip come as arguments, not through the
                                // setters, so they are recorded here to keep the lists complete.
                                seen.icons.push_back(icon);
                                seen.tooltips.push_back(tooltip);
                                made = std::make_unique<RecordedTrayIcon>(seen);
                                return made;
                              });
  }
  // The tray window routes its animation timer to the controller.
  struct AnimatedWindow final : platform::ui::MessageTarget {
    std::intptr_t WindowProc(std::uint32_t message, std::uintptr_t id, std::intptr_t) override {
      // The controller is null until a test assigns it, and a timer message before that is
      // ignored.
      if (message == platform::ui::message::kTimer && id == kAnimationTimer && controller != nullptr) {
        controller->OnAnimationTick();
      }
      return 0;
    }
    TrayIconController* controller = nullptr;
  } window;
  platform::os::VirtualClock clock{platform::os::VirtualClock::Mode::kManual};
  platform::ui::Timers timers{clock};
  platform::ui::WindowHandle handle;
  RecordedTrayIcon::Seen seen;
};

TEST(TrayIconLook, EachStateHasItsIconAndTooltip) {
  // States 4 and 5 share the animation but differ in their text number. Any state without a look
  // of its own, such as 42, falls back to the default.
  const std::pair<std::int32_t, TrayIconLook> cases[] = {
      {0, {TrayIconKind::kDefault, 1018}},   {1, {TrayIconKind::kDefault, 1018}},  {2, {TrayIconKind::kDefault, 1018}},
      {3, {TrayIconKind::kConnected, 1017}}, {4, {TrayIconKind::kAnimated, 1019}}, {5, {TrayIconKind::kAnimated, 1020}},
      {6, {TrayIconKind::kDefault, 1018}},   {42, {TrayIconKind::kDefault, 1018}},
  };
  for (const auto& [state, look] : cases) EXPECT_EQ(TrayIconLookFor(state), look) << state;
}

TEST_F(TrayIconTest, ConnectingAnimatesEveryHalfSecondUntilConnected) {
  auto controller = Controller();
  window.controller = &controller;
  ASSERT_TRUE(controller.AddTrayIcon(L"Veilpath", Menu{}));
  controller.Update(4);
  EXPECT_TRUE(controller.Animating());
  EXPECT_EQ(seen.icons.back(), Solid(3));
  // Update has already shown frame 3, so the ticks give 4 and 5, wrap to 3 and go on to 4. The
  // clock is manual: a tick needs both the advance and FireDue.
  for (const int frame : {4, 5, 3, 4}) {
    clock.Advance(kAnimationPeriod);
    timers.FireDue();
    EXPECT_EQ(seen.icons.back(), Solid(static_cast<std::uint8_t>(frame)));
  }
  controller.Update(5);  // from the first frame again, one timer
  EXPECT_EQ(seen.icons.back(), Solid(3));
  controller.Update(3);
  EXPECT_FALSE(controller.Animating());
  EXPECT_EQ(seen.icons.back(), Solid(2));
  // Counts the icons because a leftover timer that set the same image again would not show in the
  // last entry.
  const auto icons = seen.icons.size();
  clock.Advance(kAnimationPeriod * 4);
  timers.FireDue();
  EXPECT_EQ(seen.icons.size(), icons);
  controller.Update(2);
  EXPECT_EQ(seen.icons.back(), Solid(1));
  EXPECT_EQ(seen.tooltips.back(), "Quorv Veilpath: Disconnected");
}

TEST_F(TrayIconTest, TooltipsKeep127CharactersAndNoTrayMeansNoIcon) {
  auto controller = Controller();
  ASSERT_TRUE(controller.AddTrayIcon(std::wstring(300, L'x'), Menu{}));
  // The 300 characters are cut to 127. Each x takes one byte in the narrow string, so its size
  // equals the character count.
  EXPECT_EQ(seen.tooltips.back().size(), 127u);
  controller.DeleteTrayIcon();
  EXPECT_TRUE(seen.removed);
  EXPECT_TRUE(controller.IconRemoved());

  auto without = Controller(false);
  EXPECT_FALSE(without.AddTrayIcon(L"Veilpath", Menu{}));
  without.Update(4);  // nothing to change, and no failure
  EXPECT_TRUE(without.IconRemoved());
}

TEST(TrayMenu, TheItemsInTheLanguageElseInEnglish) {
  // 1033 is US English and 1031 German. Both expect the same English labels, which shows the
  // fallback.
  for (const std::uint16_t language : {std::uint16_t{1033}, std::uint16_t{1031}}) {
    const auto menu = LoadTrayMenu(language);
    ASSERT_TRUE(menu.has_value());
    // The count is asserted before the indexing below. Positions are fixed, separators included,
    // and the state test relies on Connect at 2 and Disconnect at 3.
    ASSERT_EQ(menu->items.size(), 8u);
    EXPECT_EQ(menu->items[0].label, "Open Quorv Veilpath");
    EXPECT_TRUE(menu->items[1].separator);
    EXPECT_EQ(menu->items[2].label, "_Connect");
    EXPECT_EQ(menu->items[2].id, kTrayConnect);
    EXPECT_EQ(menu->items[5].id, kTrayGettingStarted);
    EXPECT_EQ(menu->items[6].id, kTrayAbout);
    EXPECT_EQ(menu->items[7].label, "_Exit");
  }
}

// The facts are, in order, the update's progress, whether the service is linked, the result of the
// status call and the service state.
struct MenuStateCase {
  const char* name;
  TrayMenuFacts facts;
  bool connect;
  bool disconnect;
};

TEST(TrayMenu, ConnectAndDisconnectFollowUpdateLinkCallAndState) {
  // An update at 1 or 2, a missing link or a nonzero call result disables both items whatever the
  // state. Otherwise states 2, 5 and 6 allow Connect, 3 and 4 allow Disconnect, and 0 and 1
  // neither. So {1, true, 0, 3} offers nothing, though state 3 alone would offer Disconnect.
  const MenuStateCase cases[] = {
      {"ready", {0, true, 0, 2}, true, false},
      {"connected", {0, true, 0, 3}, false, true},
      {"connecting", {0, true, 0, 4}, false, true},
      {"disconnecting", {0, true, 0, 5}, true, false},
      {"installing the driver", {0, true, 0, 6}, true, false},
      {"initializing", {0, true, 0, 0}, false, false},
      {"error", {0, true, 0, 1}, false, false},
      {"the status call failed", {0, true, 0x7FFF0011, 2}, false, false},
      {"not linked", {0, false, 0, 3}, false, false},
      {"downloading an update", {1, true, 0, 3}, false, false},
      {"installing an update", {2, true, 0, 2}, false, false},
      {"after an update", {3, true, 0, 2}, true, false},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    // Loaded anew for each row so that no enabled flag carries over from the row before.
    auto menu = *LoadTrayMenu(1033);
    UpdateTrayMenu(menu, row.facts);
    EXPECT_EQ(menu.items[2].enabled, row.connect);
    EXPECT_EQ(menu.items[3].enabled, row.disconnect);
    EXPECT_TRUE(menu.items[0].enabled);
  }
}

TEST(TrayIcons, TheProgramsIconsLoadAs64PixelArgb) {
  const TrayIcons icons = LoadTrayIcons();
  EXPECT_EQ(icons.normal.width, 64);
  EXPECT_EQ(icons.connected.height, 64);
  // Asserted, not just expected, because the next line indexes the frames.
  ASSERT_EQ(icons.frames.size(), 3u);
  EXPECT_NE(icons.frames[0], icons.frames[1]);
  EXPECT_EQ(icons.normal.argb[0], 0);  // a transparent corner
}

}  // namespace

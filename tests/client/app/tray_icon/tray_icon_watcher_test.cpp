// The client's tray icon as a panel sees it: a test StatusNotifierWatcher on
// a private session bus reads the icon, tooltip, animation and menu, clicks
// items and opens the menu; a tray window wired as the client's does the
// opening's refresh against a fake service.
#include "client/app/tray_icon/tray_icon_controller.h"
#include "client/app/tray_icon/tray_menu.h"
#include "client/ui_lib/ui_language.h"
#include "platform/os/virtual_clock.h"
#include "tests/fixtures/private_bus.h"
#include "tests/fixtures/scoped_environment.h"
#include "tests/fixtures/status_notifier_watcher.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <thread>

namespace {

using namespace Veilpath::testing;
using platform::dbus::OutValue;
using platform::dbus::Value;

constexpr std::uint32_t kTrayNotifyMessage = 0x83FC;

// The service as the tray reads it: its state, and the refreshes asked of it.
struct TrayServiceFake {
  std::int32_t state = 2;
  int refreshes = 0;
};

// The tray window as the client core wires it to the icon: the menu opens
// with a refresh of the optimal location and the states anew; items post
// their commands; the animation timer turns the frames.
class WiredTrayWindow final : public platform::ui::MessageTarget {
 public:
  explicit WiredTrayWindow(TrayServiceFake& service)
      : service_(service), handle_(platform::ui::RegisterTarget(*this)) {}
  ~WiredTrayWindow() override { platform::ui::UnregisterTarget(handle_); }

  std::intptr_t WindowProc(std::uint32_t message, std::uintptr_t wparam, std::intptr_t lparam) override {
    if (message == kTrayNotifyMessage && wparam == kTrayIconId && lparam == platform::tray::kRightButtonUp) {
      if (auto menu = OpenMenu()) controller->ShowMenu(*menu);
    } else if (message == platform::tray::kMenuOpening) {
      if (auto menu = OpenMenu()) controller->SetMenu(*menu);
    } else if (message == platform::tray::kCommandMessage) {
      commands.push_back(static_cast<std::uint32_t>(wparam));
    } else if (message == platform::ui::message::kTimer && wparam == kAnimationTimer) {
      controller->OnAnimationTick();
    }
    return 0;
  }
  std::optional<platform::tray::Menu> OpenMenu() {
    auto menu = LoadTrayMenu(UiLanguage);
    if (!menu) return menu;
    ++service_.refreshes;
    UpdateTrayMenu(*menu, TrayMenuFacts{0, true, 0, service_.state});
    return menu;
  }
  // Runs the main loop (real time, bounded) until the condition holds.
  static bool RunUntil(const std::function<bool()>& done) {
    for (int round = 0; round < 500; ++round) {
      platform::ui::RunPendingMessages();
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  platform::ui::WindowHandle Handle() const { return handle_; }
  TrayIconController* controller = nullptr;
  std::vector<std::uint32_t> commands;

 private:
  TrayServiceFake& service_;
  platform::ui::WindowHandle handle_;
};

class TrayIconWatcher : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!bus_.missing().empty()) GTEST_SKIP() << bus_.missing();
    watcher_ = std::make_unique<TestStatusNotifierWatcher>(bus_.address());
  }
  std::string Item() const { return "org.kde.StatusNotifierItem-" + std::to_string(::getpid()) + "-1"; }
  Value ItemProperty(const char* name) {
    Value value;
    EXPECT_FALSE(
        watcher_->Panel().GetProperty(Item(), "/StatusNotifierItem", "org.kde.StatusNotifierItem", name, value));
    return value;
  }
  std::vector<Value> Menu(const char* member, std::vector<platform::dbus::Argument> arguments) {
    std::vector<Value> reply;
    EXPECT_FALSE(
        watcher_->Panel().Call({Item(), "/MenuBar", "com.canonical.dbusmenu", member, std::move(arguments)}, reply))
        << member;
    return reply;
  }

  PrivateBus bus_;
  ScopedEnvironmentVariable session_{"DBUS_SESSION_BUS_ADDRESS", bus_.address()};
  std::unique_ptr<TestStatusNotifierWatcher> watcher_;
  platform::os::VirtualClock clock_{platform::os::VirtualClock::Mode::kManual};
  platform::ui::Timers timers_{clock_};
  TrayServiceFake service_;
  WiredTrayWindow window_{service_};
};

TEST_F(TrayIconWatcher, ThePanelSeesTheIconFollowTheStateAndUsesTheMenu) {
  const TrayIcons icons = LoadTrayIcons();
  TrayIconController controller(window_.Handle(), kTrayNotifyMessage, timers_, icons);
  window_.controller = &controller;
  auto menu = window_.OpenMenu();
  ASSERT_TRUE(menu.has_value());
  ASSERT_TRUE(controller.AddTrayIcon(L"Veilpath", *menu));
  EXPECT_STREQ(controller.Kind(), "StatusNotifierItem");
  ASSERT_TRUE(watcher_->WaitForRegistrations(1));
  EXPECT_EQ(*ItemProperty("IconPixmap").AsList()->at(0).AsList()->at(2).AsBytes(), icons.normal.argb);

  // Connecting: the frames turn every half second; the tooltip says so.
  controller.Update(4);
  for (int tick = 0; tick < 3; ++tick) {
    clock_.Advance(kAnimationPeriod);
    timers_.FireDue();
  }
  ASSERT_TRUE(watcher_->WaitForSignal("NewIcon", 4));
  EXPECT_EQ(*ItemProperty("IconPixmap").AsList()->at(0).AsList()->at(2).AsBytes(), icons.frames[0].argb);
  EXPECT_EQ(*ItemProperty("ToolTip").AsList()->at(2).AsText(), "Quorv Veilpath: Connecting");
  controller.Update(3);
  EXPECT_EQ(*ItemProperty("IconPixmap").AsList()->at(0).AsList()->at(2).AsBytes(), icons.connected.argb);

  // The layout: the items of menu 139, Connect as the service allows.
  auto layout = Menu("GetLayout", {0, -1, std::vector<std::string>{}});
  const auto& items = *layout.at(1).AsList()->at(2).AsList();
  ASSERT_EQ(items.size(), 8u);
  const auto label = [&](std::size_t index) {
    return *(*items[index].AsList()->at(1).AsList())[0].AsList()->at(1).AsText();
  };
  EXPECT_EQ(label(0), "Open Quorv Veilpath");
  EXPECT_EQ(label(2), "_Connect");

  // The service connected meanwhile; the panel opens the menu: the refresh
  // is asked for and the new states reach it.
  service_.state = 3;
  const int refreshes = service_.refreshes;
  Menu("AboutToShow", {0});
  ASSERT_TRUE(WiredTrayWindow::RunUntil([&] { return service_.refreshes == refreshes + 1; }));
  ASSERT_TRUE(watcher_->WaitForSignal("ItemsPropertiesUpdated", 1));
  const auto connect = Menu("GetProperty", {static_cast<std::int32_t>(kTrayConnect), std::string("enabled")});
  EXPECT_FALSE(std::get<bool>(connect.at(0).data));

  // Clicks: Disconnect, now enabled, and Exit reach the tray window.
  for (const std::uint32_t id : {kTrayDisconnect, kTrayExit}) {
    Menu("Event", {static_cast<std::int32_t>(id), std::string("clicked"), OutValue::Variant(OutValue::String("")),
                   std::uint32_t{0}});
  }
  ASSERT_TRUE(WiredTrayWindow::RunUntil([&] { return window_.commands.size() == 2; }));
  EXPECT_EQ(window_.commands, (std::vector<std::uint32_t>{kTrayDisconnect, kTrayExit}));
}

}  // namespace

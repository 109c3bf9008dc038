// The tray icon as a StatusNotifierItem on a private session bus, read and
// clicked by a test watcher as a panel would, and called by a stranger.
#include "platform/tray/dbus_menu.h"
#include "platform/tray/tray_icon.h"
#include "tests/fixtures/private_bus.h"
#include "tests/fixtures/scoped_environment.h"
#include "tests/fixtures/status_notifier_watcher.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <thread>

namespace {

using namespace Veilpath::testing;
using namespace platform::tray;
using platform::dbus::OutValue;
using platform::dbus::Value;

constexpr std::uint32_t kTrayNotify = 0x83FC;

struct Posted {
  std::uint32_t message;
  std::uintptr_t wparam;
  std::intptr_t lparam;
  bool operator==(const Posted&) const = default;
};

// The tray window: what the icon posted.
class TrayWindowRecorder final : public platform::ui::MessageTarget {
 public:
  TrayWindowRecorder() : handle_(platform::ui::RegisterTarget(*this)) {}
  ~TrayWindowRecorder() override { platform::ui::UnregisterTarget(handle_); }
  std::intptr_t WindowProc(std::uint32_t message, std::uintptr_t wparam, std::intptr_t lparam) override {
    posted.push_back({message, wparam, lparam});
    return 0;
  }
  // Runs the main loop until `count` messages came (real time, bounded).
  bool WaitFor(std::size_t count) {
    for (int round = 0; round < 500 && posted.size() < count; ++round) {
      platform::ui::RunPendingMessages();
      if (posted.size() < count) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return posted.size() >= count;
  }
  platform::ui::WindowHandle Handle() const { return handle_; }
  std::vector<Posted> posted;

 private:
  platform::ui::WindowHandle handle_;
};

Menu TrayMenu(bool connect_enabled) {
  return Menu{{{135, "Open", true, false}, {0, "", true, true}, {136, "_Connect", connect_enabled, false}}};
}

const IconImage kIcon{2, 1, {255, 10, 20, 30, 255, 40, 50, 60}};

class StatusNotifierItemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!bus_.missing().empty()) GTEST_SKIP() << bus_.missing();
  }
  std::unique_ptr<TrayIcon> Add() {
    return AddStatusNotifierItem(TrayTarget{"VeilpathTrayIcon", window.Handle(), kTrayNotify, 139}, kIcon,
                                 "Quorv Veilpath: Disconnected", TrayMenu(false));
  }
  std::string ItemName() const { return "org.kde.StatusNotifierItem-" + std::to_string(::getpid()) + "-1"; }

  PrivateBus bus_;
  ScopedEnvironmentVariable session_{"DBUS_SESSION_BUS_ADDRESS", bus_.address()};
  TrayWindowRecorder window;
};

TEST_F(StatusNotifierItemTest, WithoutAWatcherThereIsNoItem) { EXPECT_EQ(Add(), nullptr); }

TEST_F(StatusNotifierItemTest, TheWatcherTakesTheItemAndThePanelReadsAndClicksIt) {
  TestStatusNotifierWatcher watcher(bus_.address());
  auto icon = Add();
  ASSERT_NE(icon, nullptr);
  EXPECT_STREQ(icon->Kind(), "StatusNotifierItem");
  ASSERT_TRUE(watcher.WaitForRegistrations(1));
  EXPECT_EQ(watcher.Registered(), std::vector<std::string>{ItemName()});

  auto& panel = watcher.Panel();
  const auto property = [&](const char* name) {
    Value value;
    EXPECT_FALSE(panel.GetProperty(ItemName(), "/StatusNotifierItem", "org.kde.StatusNotifierItem", name, value))
        << name;
    return value;
  };
  EXPECT_EQ(*property("Id").AsText(), "VeilpathTrayIcon");
  EXPECT_EQ(*property("Title").AsText(), "Quorv Veilpath: Disconnected");
  EXPECT_EQ(std::get<bool>(property("ItemIsMenu").data), false);
  EXPECT_EQ(*property("Menu").AsText(), "/MenuBar");
  const auto pixmaps = property("IconPixmap");
  ASSERT_EQ(pixmaps.AsList()->size(), 1u);
  EXPECT_EQ(*(*pixmaps.AsList())[0].AsList()->at(2).AsBytes(), kIcon.argb);
  EXPECT_EQ(*property("ToolTip").AsList()->at(2).AsText(), "Quorv Veilpath: Disconnected");

  // Clicks on the icon, an item, a disabled item, the menu about to open.
  std::vector<Value> reply;
  const auto call = [&](const char* path, const char* interface, const char* member,
                        std::vector<platform::dbus::Argument> arguments) {
    return panel.Call({ItemName(), path, interface, member, std::move(arguments)}, reply);
  };
  EXPECT_FALSE(call("/StatusNotifierItem", "org.kde.StatusNotifierItem", "Activate", {0, 0}));
  EXPECT_FALSE(call("/StatusNotifierItem", "org.kde.StatusNotifierItem", "ContextMenu", {10, 10}));
  const auto event = [&](std::int32_t id, const char* name) {
    return call("/MenuBar", "com.canonical.dbusmenu", "Event",
                {id, std::string(name), OutValue::Variant(OutValue::String("")), std::uint32_t{0}});
  };
  EXPECT_FALSE(event(135, "clicked"));
  EXPECT_FALSE(event(136, "clicked"));  // disabled: nothing
  EXPECT_TRUE(event(999, "clicked"));
  EXPECT_TRUE(event(135, "delete"));
  EXPECT_FALSE(call("/MenuBar", "com.canonical.dbusmenu", "AboutToShow", {0}));
  ASSERT_TRUE(window.WaitFor(4));
  EXPECT_EQ(window.posted, (std::vector<Posted>{{kTrayNotify, 139, kLeftButtonUp},
                                                {kTrayNotify, 139, kRightButtonUp},
                                                {kCommandMessage, 135, 0},
                                                {kMenuOpening, 0, 0}}));

  ASSERT_FALSE(call("/MenuBar", "com.canonical.dbusmenu", "GetLayout", {0, -1, std::vector<std::string>{}}));
  ASSERT_EQ(reply.size(), 2u);
  EXPECT_EQ(reply[1].AsList()->at(2).AsList()->size(), 3u);

  // Changes reach the panel as signals: states alone, then a new layout,
  // the icon and the tooltip.
  icon->SetMenu(TrayMenu(true));
  ASSERT_TRUE(watcher.WaitForSignal("ItemsPropertiesUpdated", 1));
  Menu relabelled = TrayMenu(true);
  relabelled.items[0].label = "Open the window";
  icon->SetMenu(relabelled);
  ASSERT_TRUE(watcher.WaitForSignal("LayoutUpdated", 1));
  icon->SetIcon(IconImage{1, 1, {255, 1, 2, 3}});
  icon->SetTooltip("Quorv Veilpath: Connected");
  ASSERT_TRUE(watcher.WaitForSignal("NewIcon", 1));
  ASSERT_TRUE(watcher.WaitForSignal("NewToolTip", 1));
  EXPECT_EQ(property("IconPixmap").AsList()->at(0).AsList()->at(2).AsBytes()->size(), 4u);
  EXPECT_EQ(*property("Title").AsText(), "Quorv Veilpath: Connected");
}

TEST_F(StatusNotifierItemTest, ANewWatcherTakesTheItemAgain) {
  auto first = std::make_unique<TestStatusNotifierWatcher>(bus_.address());
  auto icon = Add();
  ASSERT_NE(icon, nullptr);
  first.reset();
  TestStatusNotifierWatcher second(bus_.address());
  EXPECT_TRUE(second.WaitForRegistrations(1));
}

}  // namespace

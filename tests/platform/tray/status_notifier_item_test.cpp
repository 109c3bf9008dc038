// The tray icon as a StatusNotifierItem on a private session bus, read and
// clicked by a test watcher as a panel would, taken by a watcher that starts
// later or again, and called by a stranger in floods and with huge calls.
#include "platform/tray/dbus_menu.h"
#include "platform/tray/tray_icon.h"
#include "tests/fixtures/private_bus.h"
#include "tests/fixtures/process_memory.h"
#include "tests/fixtures/scoped_environment.h"
#include "tests/fixtures/status_notifier_watcher.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <mutex>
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
  // The handle is valid from here until the destructor, so an icon that posts to it should go
  // first; the tests keep theirs as locals, which die before the fixture's window.
  TrayWindowRecorder() : handle_(platform::ui::RegisterTarget(*this)) {}
  ~TrayWindowRecorder() override { platform::ui::UnregisterTarget(handle_); }
  std::intptr_t WindowProc(std::uint32_t message, std::uintptr_t wparam, std::intptr_t lparam) override {
    // An opening's wParam is the token that merges openings, not a value.
    posted.push_back({message, message == kMenuOpening ? 0 : wparam, lparam});
    return 0;
  }
  std::size_t Openings() const {
    return static_cast<std::size_t>(
        std::count_if(posted.begin(), posted.end(), [](const Posted& p) { return p.message == kMenuOpening; }));
  }
  // Runs the main loop until `count` messages came (real time, bounded).
  bool WaitFor(std::size_t count) {
    // At most 500 rounds of 10 ms, about five seconds of sleep. The second check skips the sleep
    // once the count is reached. More messages than asked for also count as success, so callers
    // compare the exact list or number themselves.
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

// The flag changes only whether item 136 is enabled. Two menus from here therefore differ in an
// item's state and not in their layout, which decides the signal the panel gets.
Menu TrayMenu(bool connect_enabled) {
  return Menu{{{135, "Open", true, false}, {0, "", true, true}, {136, "_Connect", connect_enabled, false}}};
}

// Two pixels of four bytes each, alpha first, in the order the panel is expected to read them
// back.
const IconImage kIcon{2, 1, {255, 10, 20, 30, 255, 40, 50, 60}};

// A condition that another thread makes true, within a bound.
bool Eventually(const std::function<bool()>& done) {
  // Sleeps without running the main loop, so it suits only conditions that do not wait for a
  // posted message. The check after the loop covers a change during the last sleep.
  for (int round = 0; round < 500; ++round) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return done();
}

class StatusNotifierItemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!bus_.missing().empty()) GTEST_SKIP() << bus_.missing();
  }
  // 139 is the icon's id, which comes back as the wParam of each click. The menu starts with item
  // 136 disabled, which the click test relies on.
  std::unique_ptr<TrayIcon> Add() {
    return AddStatusNotifierItem(TrayTarget{"VeilpathTrayIcon", window.Handle(), kTrayNotify, 139}, kIcon,
                                 "Quorv Veilpath: Disconnected", TrayMenu(false));
  }
  // The bus name holds the process id and a running number: process 4242 gives
  // org.kde.StatusNotifierItem-4242-1. The fixed 1 means a test can address one icon at a time
  // this way.
  std::string ItemName() const { return "org.kde.StatusNotifierItem-" + std::to_string(::getpid()) + "-1"; }

  PrivateBus bus_;
  // Declared after bus_, because it needs the address, and so undone before the bus goes away. The
  // icon finds the private bus through this variable.
  ScopedEnvironmentVariable session_{"DBUS_SESSION_BUS_ADDRESS", bus_.address()};
  TrayWindowRecorder window;
};

TEST_F(StatusNotifierItemTest, AWatcherStartedLaterTakesTheItemAndTakesItAgainAfterARestart) {
  // The panel starts after the client: the item waits for it.
  auto icon = Add();
  // No watcher is not a failure here, unlike the XEmbed icon without a tray: the item exists and
  // reports that it waits.
  ASSERT_NE(icon, nullptr);
  EXPECT_TRUE(icon->Waiting());
  auto watcher = std::make_unique<TestStatusNotifierWatcher>(bus_.address());
  ASSERT_TRUE(watcher->WaitForRegistrations(1));
  EXPECT_EQ(watcher->Registered(), std::vector<std::string>{ItemName()});
  ASSERT_TRUE(Eventually([&] { return !icon->Waiting(); }));

  // The panel restarts: its new watcher takes the item again.
  watcher.reset();
  // The loss of the old watcher must be seen before the new one starts. Otherwise the last check
  // for Waiting() could pass on the state left from the first registration.
  ASSERT_TRUE(Eventually([&] { return icon->Waiting(); }));
  TestStatusNotifierWatcher restarted(bus_.address());
  ASSERT_TRUE(restarted.WaitForRegistrations(1));
  ASSERT_TRUE(Eventually([&] { return !icon->Waiting(); }));
  Value title;
  // Bus calls return an error code, so false means success here and in the calls below.
  EXPECT_FALSE(
      restarted.Panel().GetProperty(ItemName(), "/StatusNotifierItem", "org.kde.StatusNotifierItem", "Title", title));
  EXPECT_EQ(*title.AsText(), "Quorv Veilpath: Disconnected");
}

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
  // Each pixmap is a structure of width, height and bytes, so index 2 is the pixel data. In the
  // tooltip's structure, index 2 is the title.
  EXPECT_EQ(*(*pixmaps.AsList())[0].AsList()->at(2).AsBytes(), kIcon.argb);
  EXPECT_EQ(*property("ToolTip").AsList()->at(2).AsText(), "Quorv Veilpath: Disconnected");

  // Clicks on the icon, an item, a disabled item, the menu about to open.
  std::vector<Value> reply;
  // All calls share one reply, so the values of a call must be read before the next one is made.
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
  // An unknown id and an unknown event name are answered with errors, while the click on the
  // disabled item succeeds and does nothing.
  EXPECT_TRUE(event(999, "clicked"));
  EXPECT_TRUE(event(135, "delete"));
  EXPECT_FALSE(call("/MenuBar", "com.canonical.dbusmenu", "AboutToShow", {0}));
  // Seven calls leave four messages. The opening is called last, so a message wrongly posted by
  // the disabled item or the two refused events would stand before it and break the comparison.
  ASSERT_TRUE(window.WaitFor(4));
  EXPECT_EQ(window.posted, (std::vector<Posted>{{kTrayNotify, 139, kLeftButtonUp},
                                                {kTrayNotify, 139, kRightButtonUp},
                                                {kCommandMessage, 135, 0},
                                                {kMenuOpening, 0, 0}}));

  // Parent 0 is the root, depth -1 asks for the whole tree, and an empty name list asks for all
  // properties. The reply is a revision and the root, whose index 2 holds its three children.
  ASSERT_FALSE(call("/MenuBar", "com.canonical.dbusmenu", "GetLayout", {0, -1, std::vector<std::string>{}}));
  ASSERT_EQ(reply.size(), 2u);
  EXPECT_EQ(reply[1].AsList()->at(2).AsList()->size(), 3u);

  // Changes reach the panel as signals: states alone, then a new layout,
  // the icon and the tooltip.
  icon->SetMenu(TrayMenu(true));
  // Only item 136 went from disabled to enabled, so the panel need not fetch the layout again.
  ASSERT_TRUE(watcher.WaitForSignal("ItemsPropertiesUpdated", 1));
  Menu relabelled = TrayMenu(true);
  // The items and their order stay the same, yet a changed label is announced as a new layout.
  relabelled.items[0].label = "Open the window";
  icon->SetMenu(relabelled);
  ASSERT_TRUE(watcher.WaitForSignal("LayoutUpdated", 1));
  icon->SetIcon(IconImage{1, 1, {255, 1, 2, 3}});
  icon->SetTooltip("Quorv Veilpath: Connected");
  ASSERT_TRUE(watcher.WaitForSignal("NewIcon", 1));
  ASSERT_TRUE(watcher.WaitForSignal("NewToolTip", 1));
  // The new icon is one pixel, so 4 bytes now replace the 8 of kIcon.
  EXPECT_EQ(property("IconPixmap").AsList()->at(0).AsList()->at(2).AsBytes()->size(), 4u);
  // SetTooltip changes the title as well as the tooltip.
  EXPECT_EQ(*property("Title").AsText(), "Quorv Veilpath: Connected");
}

TEST_F(StatusNotifierItemTest, OpeningsArrivingTogetherMakeOneRefreshAndHugeCallsAreRefusedAtOnce) {
  TestStatusNotifierWatcher watcher(bus_.address());
  auto icon = Add();
  ASSERT_NE(icon, nullptr);
  auto& panel = watcher.Panel();
  const platform::dbus::MethodCall opening{
      ItemName(), "/MenuBar", "com.canonical.dbusmenu", "AboutToShow", {std::int32_t{0}}};

  // A flood of openings while the UI thread is busy: one refresh.
  constexpr int kOpenings = 1000;
  std::mutex mutex;
  std::condition_variable changed;
  int answered = 0;
  for (int call = 0; call < kOpenings; ++call) {
    // Sent without waiting for the answer. The callback can run on another thread, so the counter
    // is guarded; it counts errors as answers too. The locals it refers to stay alive because the
    // test waits for all the answers.
    ASSERT_FALSE(panel.CallAsync(opening, [&](std::error_code, const std::vector<Value>&) {
      const std::lock_guard lock(mutex);
      ++answered;
      changed.notify_all();
    }));
  }
  {
    std::unique_lock lock(mutex);
    // This wait does not run the main loop, which makes the UI thread busy for real: all 1000
    // calls must be answered without its help.
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(30), [&] { return answered == kOpenings; }));
  }
  // WaitFor returns at the first message, so the loop runs once more to bring out a second opening
  // if one was queued.
  ASSERT_TRUE(window.WaitFor(1));
  platform::ui::RunPendingMessages();
  EXPECT_EQ(window.Openings(), 1u);
  // Once that refresh ran, the next opening makes the next one.
  std::vector<Value> reply;
  ASSERT_FALSE(panel.Call(opening, reply));
  ASSERT_TRUE(window.WaitFor(2));
  EXPECT_EQ(window.Openings(), 2u);

  // Many ids (200,000 took 8 s a call and kept 424 MB): refused before they
  // are read whole; one id past the menu's bound too.
  const auto ids = [](std::size_t count) {
    // The same id over and over: repeats count toward the bound, so a menu of three items is
    // enough to reach it.
    return OutValue::Array("i", std::vector<OutValue>(count, OutValue::Int32(136)));
  };
  const platform::dbus::MethodCall huge{
      ItemName(), "/MenuBar", "com.canonical.dbusmenu", "GetGroupProperties", {ids(50000), std::vector<std::string>{}}};
  // The item lives in this process, so memory it kept for the call would show here. The allowance
  // is 64 MiB, far above the 200,000 bytes that 50,000 four-byte ids take.
  const std::size_t resident_before = ResidentBytes();
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(panel.Call(huge, reply), std::errc::no_buffer_space);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
  EXPECT_LT(ResidentBytes(), resident_before + (std::size_t{64} << 20));
  EXPECT_EQ(panel.Call({ItemName(),
                        "/MenuBar",
                        "com.canonical.dbusmenu",
                        "GetGroupProperties",
                        {ids(dbusmenu::kMaxIdsPerCall + 1), std::vector<std::string>{}}},
                       reply),
            std::errc::no_buffer_space);
  // Exactly the bound is still answered, one more is not. Each repeated id gets its own entry in
  // the reply, so the list is as long as the request.
  ASSERT_FALSE(panel.Call({ItemName(),
                           "/MenuBar",
                           "com.canonical.dbusmenu",
                           "GetGroupProperties",
                           {ids(dbusmenu::kMaxIdsPerCall), std::vector<std::string>{}}},
                          reply));
  EXPECT_EQ(reply.at(0).AsList()->size(), dbusmenu::kMaxIdsPerCall);
}

}  // namespace

// The whole client's tray as a StatusNotifierItem on a private session bus
// whose panel (a StatusNotifierWatcher) starts after the client and restarts,
// and a flood of menu openings while the service reports a disconnect: the
// panel takes the icon each time, the flood makes a handful of refreshes, and
// the toaster is not held up.
#include "client/app/shared/client_messages.h"
#include "client/ui_lib/qv_htm_popup.h"
#include "tests/client/app/gui/gui_app_fixture.h"
#include "tests/fixtures/private_bus.h"
#include "tests/fixtures/scoped_environment.h"
#include "tests/fixtures/status_notifier_watcher.h"

#include <algorithm>
#include <atomic>

namespace Veilpath::testing {
namespace {

using platform::dbus::Value;

TEST_F(ClientGuiTest, APanelStartedAfterTheClientTakesItsIconAndAFloodOfOpeningsHoldsNoToasterBack) {
  PrivateBus bus;
  if (!bus.missing().empty()) GTEST_SKIP() << bus.missing();
  const ScopedEnvironmentVariable session("DBUS_SESSION_BUS_ADDRESS", bus.address());
  StartClient();
  ASSERT_TRUE(ShownWith("disconnected"));
  const TrayIconController* icon = app_->Tray().Icon();
  ASSERT_NE(icon, nullptr) << "the icon waits for a panel or a system tray";
  EXPECT_TRUE(icon->Waiting());

  // The panel starts: it takes the icon, with the client's tooltip.
  auto watcher = std::make_unique<TestStatusNotifierWatcher>(bus.address());
  ASSERT_TRUE(watcher->WaitForRegistrations(1));
  const std::string item = watcher->Registered().front();
  ASSERT_TRUE(PumpUntil([&] { return !icon->Waiting(); }));
  EXPECT_STREQ(icon->Kind(), "StatusNotifierItem");
  Value title;
  ASSERT_FALSE(watcher->Panel().GetProperty(item, "/StatusNotifierItem", "org.kde.StatusNotifierItem", "Title", title));
  EXPECT_EQ(*title.AsText(), "Quorv Veilpath: Disconnected");

  // Openings in a flood (measured before: 32,817 in 5 s held the disconnected
  // toaster back 24 s) while the service reports the disconnect.
  constexpr int kOpenings = 2000;
  std::atomic<int> answered{0};
  const platform::dbus::MethodCall opening{
      item, "/MenuBar", "com.canonical.dbusmenu", "AboutToShow", {std::int32_t{0}}};
  service_.TakeCalls();
  for (int call = 0; call < kOpenings; ++call) {
    ASSERT_FALSE(watcher->Panel().CallAsync(opening, [&](std::error_code, const std::vector<Value>&) { ++answered; }));
  }
  platform::ui::PostMessage(app_->Tray().Handle(), WM_KW_TOASTER_EVENT, 0, 3);
  QvToasterManager* manager = app_->GetToasterManager();
  ASSERT_NE(manager, nullptr);
  EXPECT_TRUE(PumpUntil([&] { return manager->Popups().size() == 1; }, std::chrono::seconds(5)));
  ASSERT_TRUE(PumpUntil([&] { return answered == kOpenings; }, std::chrono::seconds(30)));
  Pump(std::chrono::milliseconds(200));
  const auto calls = service_.TakeCalls();
  const auto refreshes = std::count(calls.begin(), calls.end(), std::wstring(L"optimal refresh"));
  EXPECT_GE(refreshes, 1);
  EXPECT_LE(refreshes, kOpenings / 20) << "openings that come together make one refresh";

  // The panel restarts: its new watcher takes the icon again.
  watcher.reset();
  ASSERT_TRUE(PumpUntil([&] { return icon->Waiting(); }));
  const TestStatusNotifierWatcher restarted(bus.address());
  ASSERT_TRUE(restarted.WaitForRegistrations(1));
  EXPECT_EQ(restarted.Registered().front(), item);
}

}  // namespace
}  // namespace Veilpath::testing

// The idle time of Wayland sessions: Mutter's idle monitor on the session
// bus (a fake of it on a private bus); without one the question fails.
#include "platform/dbus/bus.h"
#include "platform/ui/idle_time.h"
#include "tests/fixtures/private_bus.h"
#include "tests/fixtures/scoped_environment.h"

#include <gtest/gtest.h>

namespace {

using namespace Veilpath::testing;
using std::chrono::milliseconds;

TEST(MutterIdleTime, WaylandSessionsAskMuttersIdleMonitor) {
  PrivateBus bus;
  if (!bus.missing().empty()) GTEST_SKIP() << bus.missing();
  ScopedEnvironmentVariable session("DBUS_SESSION_BUS_ADDRESS", bus.address());
  ScopedEnvironmentVariable wayland("WAYLAND_DISPLAY", "wayland-0");
  EXPECT_TRUE(platform::ui::IsWaylandSession());

  // No idle monitor: the question fails.
  auto source = platform::ui::OpenIdleTimeSource();
  milliseconds idle{0};
  EXPECT_TRUE(source->IdleTime(idle));

  std::unique_ptr<platform::dbus::Bus> mutter;
  ASSERT_FALSE(platform::dbus::Bus::Open(bus.address(), mutter));
  platform::dbus::ExportedObject monitor;
  platform::dbus::ExportedInterface idle_monitor{
      "/org/gnome/Mutter/IdleMonitor/Core", "org.gnome.Mutter.IdleMonitor", {}, {}, {}};
  idle_monitor.methods.push_back(
      {"GetIdletime", "", "t", [](const platform::dbus::MethodCallInfo&) {
         return platform::dbus::MethodReply{{platform::dbus::OutValue::Uint64(240000)}, {}, {}};
       }});
  ASSERT_FALSE(mutter->Export(std::move(idle_monitor), monitor));
  ASSERT_FALSE(mutter->RequestName("org.gnome.Mutter.IdleMonitor"));
  ASSERT_FALSE(source->IdleTime(idle));
  EXPECT_EQ(idle, milliseconds(240000));
}

}  // namespace

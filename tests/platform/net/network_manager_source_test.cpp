// The NetworkManager source against python3-dbusmock's NetworkManager on a
// private bus: joining and leaving open and secured access points gives the
// WLAN records the watchdog reads.
#include "platform/net/network_manager_source.h"

#include "platform/os/run_program.h"
#include "tests/fixtures/network_manager_mock.h"
#include "tests/fixtures/private_bus.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace platform::net {
namespace {

using namespace std::chrono_literals;
using Veilpath::testing::NetworkManagerMock;
using Veilpath::testing::PrivateBus;

// What a source's handler was given. Declare it before the source: the
// handler may run until the source is unregistered or gone.
class Records {
 public:
  void Add(const WlanNotification& notification) {
    const std::lock_guard lock(mutex_);
    records_.push_back(notification);
    changed_.notify_all();
  }
  // The records once there are `count` of them, or what came within the bound.
  std::vector<WlanNotification> WaitFor(std::size_t count) {
    std::unique_lock lock(mutex_);
    EXPECT_TRUE(changed_.wait_for(lock, 5s, [&] { return records_.size() >= count; }))
        << records_.size() << " of " << count << " notifications came within 5 s";
    return records_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<WlanNotification> records_;
};

WlanNotification Record(std::uint32_t code, std::uint32_t reason, bool secured, const std::string& ssid) {
  return {kWlanSourceAcm, code, kWlanConnectionDataSize, reason, secured, ssid};
}

// The mock reports reason 1 ("none") with every state change.
constexpr std::uint32_t kMockReason = 1;

TEST(NetworkManagerSource, OpenFailsWhileNetworkManagerIsNotRunning) {
  PrivateBus bus;
  if (!bus.missing().empty()) GTEST_SKIP() << bus.missing();
  NetworkManagerSource source(bus.address());
  ASSERT_FALSE(source.Load());
  EXPECT_EQ(source.Open(), std::error_code(ESRCH, std::system_category()));

  NetworkManagerSource unreachable("unix:path=/nonexistent/bus");
  EXPECT_TRUE(unreachable.Load());
}

TEST(NetworkManagerSource, JoiningAndLeavingAccessPointsGivesTheirRecords) {
  PrivateBus bus;
  NetworkManagerMock manager(bus);
  if (!manager.missing().empty()) GTEST_SKIP() << manager.missing();
  const auto device = manager.AddWifiDevice("wlan0");
  const auto open = manager.AddAccessPoint(device, "open", "cafe", NetworkManagerMock::kSecurityNone);
  const auto secured = manager.AddAccessPoint(device, "secured", "home", NetworkManagerMock::kSecurityWpa2Psk);
  ASSERT_FALSE(device.empty());
  ASSERT_FALSE(open.empty());

  Records records;
  NetworkManagerSource source(bus.address());
  ASSERT_FALSE(source.Load());
  ASSERT_FALSE(source.Open());
  ASSERT_FALSE(source.Register(kWlanSourceAcm | kWlanSourceMsm, [&](const WlanNotification& n) { records.Add(n); }));

  // Each step once the previous one was seen: the source reads the access
  // point when it hears of the connection.
  auto active = manager.Join(device, open, "cafe");
  records.WaitFor(1);
  manager.Leave(device, active);
  records.WaitFor(2);
  active = manager.Join(device, secured, "home");
  records.WaitFor(3);
  manager.Leave(device, active);

  const std::vector<WlanNotification> expected{
      Record(kWlanConnectionComplete, 0, false, "cafe"),
      Record(kWlanDisconnected, kMockReason, false, "cafe"),
      Record(kWlanConnectionComplete, 0, true, "home"),
      Record(kWlanDisconnected, kMockReason, true, "home"),
  };
  EXPECT_EQ(records.WaitFor(4), expected);

  // After Unregister nothing more arrives; a sentinel source proves the
  // later signals were sent.
  source.Unregister();
  Records seen;
  NetworkManagerSource sentinel(bus.address());
  ASSERT_FALSE(sentinel.Load());
  ASSERT_FALSE(sentinel.Register(kWlanSourceAcm, [&](const WlanNotification& n) { seen.Add(n); }));
  active = manager.Join(device, open, "cafe");
  seen.WaitFor(1);
  manager.Leave(device, active);
  EXPECT_EQ(seen.WaitFor(2).size(), 2U);
  EXPECT_EQ(records.WaitFor(4).size(), 4U);
}

TEST(NetworkManagerSource, ANetworkJoinedBeforeRegistrationIsToldWhenLeft) {
  PrivateBus bus;
  NetworkManagerMock manager(bus);
  if (!manager.missing().empty()) GTEST_SKIP() << manager.missing();
  const auto device = manager.AddWifiDevice("wlan0");
  const auto open = manager.AddAccessPoint(device, "open", "cafe", NetworkManagerMock::kSecurityNone);
  const auto active = manager.Join(device, open, "cafe");

  Records records;
  NetworkManagerSource source(bus.address());
  ASSERT_FALSE(source.Load());
  ASSERT_FALSE(source.Register(kWlanSourceAcm, [&](const WlanNotification& n) { records.Add(n); }));
  manager.Leave(device, active);

  EXPECT_EQ(records.WaitFor(1), (std::vector{Record(kWlanDisconnected, kMockReason, false, "cafe")}));
}

// Another connection on the bus sends NetworkManager's signal for a device;
// empty once it was sent, else why not.
std::string ForgeStateChanged(const std::string& address, const std::string& device) {
  const std::string script =
      "import dbus, dbus.lowlevel, sys\n"
      "bus = dbus.bus.BusConnection(sys.argv[1])\n"
      "m = dbus.lowlevel.SignalMessage(sys.argv[2], 'org.freedesktop.NetworkManager.Device', 'StateChanged')\n"
      "m.append(dbus.UInt32(100), dbus.UInt32(30), dbus.UInt32(0))\n"
      "bus.send_message(m)\n"
      "bus.flush()\n";
  platform::os::ProgramRun run;
  if (const auto error = platform::os::RunProgram("/usr/bin/python3", {"-c", script, address, device}, run)) {
    return "the forging script did not run to its end: " + error.message();
  }
  return run.exit_code == 0 ? std::string() : "the forging script failed:\n" + run.output;
}

TEST(NetworkManagerSource, SignalsFromAnyoneButNetworkManagerAreNotHeard) {
  PrivateBus bus;
  NetworkManagerMock manager(bus);
  if (!manager.missing().empty()) GTEST_SKIP() << manager.missing();
  const auto device = manager.AddWifiDevice("wlan0");
  const auto open = manager.AddAccessPoint(device, "open", "cafe", NetworkManagerMock::kSecurityNone);
  Records records;
  NetworkManagerSource source(bus.address());
  ASSERT_FALSE(source.Load());
  ASSERT_FALSE(source.Register(kWlanSourceAcm, [&](const WlanNotification& n) { records.Add(n); }));

  const auto forged = ForgeStateChanged(bus.address(), device);
  ASSERT_TRUE(forged.empty()) << forged;
  // Signals arrive in order: the real one that follows is the first heard.
  const auto active = manager.Join(device, open, "cafe");
  EXPECT_EQ(records.WaitFor(1), (std::vector{Record(kWlanConnectionComplete, 0, false, "cafe")}));
  manager.Leave(device, active);
}

}  // namespace
}  // namespace platform::net

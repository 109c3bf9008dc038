// The systemd service control against python3-dbusmock's systemd on a
// private bus, driven through the mock's own methods.
#include "client/app/link/service_control.h"
#include "platform/dbus/bus.h"
#include "tests/fixtures/private_bus.h"
#include "tests/fixtures/scoped_environment.h"

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <thread>

namespace Veilpath::testing {
namespace {

using namespace std::chrono_literals;

// Call sends every request to this name and to kManagerPath; only the interface differs, kMock to
// shape the mock and kManager to use the methods added to it.
constexpr char kSystemd[] = "org.freedesktop.systemd1";
constexpr char kManagerPath[] = "/org/freedesktop/systemd1";
constexpr char kMock[] = "org.freedesktop.DBus.Mock";
constexpr char kManager[] = "org.freedesktop.systemd1.Manager";

// systemd's LoadUnit, which the template lacks: a unit it does not know
// comes back as one whose LoadState is "not-found", as systemd answers.
constexpr char kLoadUnit[] = R"(name = args[0]
if name in self.units:
    ret = self.units[name]
else:
    ret = '/org/freedesktop/systemd1/unit/' + name.replace('.', '_').replace('-', '_')
    self.AddObject(ret, 'org.freedesktop.systemd1.Unit', {'Id': name, 'LoadState': 'not-found', 'ActiveState': 'inactive'}, [])
)";

// Sets the unit's ActiveState and its service's MainPID.
constexpr char kSetUnit[] = R"(unit = objects['/org/freedesktop/systemd1/unit/veilpath_service']
unit.UpdateProperties('org.freedesktop.systemd1.Unit', {'ActiveState': args[0]})
unit.props.setdefault('org.freedesktop.systemd1.Service', {})['MainPID'] = dbus.UInt32(args[1])
)";

// Runs the systemd mock on a test's private bus. The constructor returns only when the mock owns
// systemd's name, or at once with Running() false when the machine lacks what it needs; a test
// must ask Running() and skip before it calls anything else. A mock that should have started but
// did not throws instead, so it is not mistaken for a skip.
class SystemdMock {
 public:
  explicit SystemdMock(PrivateBus& bus) : bus_(bus) {
    if (!bus.missing().empty()) return;
    if (!PrivateBus::MockUnavailable().empty()) return;
    // Open gives back an error that is true on failure, which is why success is the false branch
    // here and in Connection.
    if (platform::dbus::Bus::Open(bus.address(), control_)) throw std::runtime_error("no private bus");
    const auto mock = bus.StartMockTemplate("systemd");
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    // The sleep is the loop's step, so the name is asked for about every 20 ms. A mock that exits
    // early ends the wait at once, with the bus log in the message, instead of using up the 20
    // seconds.
    for (bool owned = false; !owned; std::this_thread::sleep_for(20ms)) {
      control_->NameHasOwner(kSystemd, owned);
      if (mock->ExitCode() || std::chrono::steady_clock::now() > deadline) {
        throw std::runtime_error("the systemd mock did not start:\n" + bus.Log());
      }
    }
    running_ = true;
  }

  [[nodiscard]] bool Running() const { return running_; }

  // The reply is dropped; only success counts. ASSERT_FALSE needs a void function and leaves only
  // Call when it fails, so the test that called it goes on.
  void Call(const std::string& interface, const std::string& member, std::vector<platform::dbus::Argument> arguments) {
    std::vector<platform::dbus::Value> reply;
    ASSERT_FALSE(control_->Call({kSystemd, kManagerPath, interface, member, std::move(arguments)}, reply, 10s))
        << member << "\n"
        << bus_.Log();
  }
  // in and out are D-Bus signatures and code is the Python body: "su" takes a string and an
  // unsigned 32-bit number, which the body sees as args[0] and args[1].
  void AddMethod(const std::string& name, const std::string& in, const std::string& out, const std::string& code) {
    Call(kMock, "AddMethod", {std::string(kManager), name, in, out, code});
  }

  // Opens a connection apart from control_, so the control under test shares none with the calls
  // that steer the mock. EXPECT is used because a fatal assertion cannot stand in a function that
  // returns a value.
  std::shared_ptr<platform::dbus::Bus> Connection() const {
    std::unique_ptr<platform::dbus::Bus> bus;
    EXPECT_FALSE(platform::dbus::Bus::Open(bus_.address(), bus));
    return bus;
  }

 private:
  // Only referred to, so a test must declare the bus before the mock.
  PrivateBus& bus_;
  std::unique_ptr<platform::dbus::Bus> control_;
  bool running_ = false;
};

TEST(SystemdServiceControl, AServiceSystemdDoesNotKnowCannotBeOpened) {
  PrivateBus bus;
  SystemdMock systemd(bus);
  if (!systemd.Running()) GTEST_SKIP() << bus.missing() << PrivateBus::MockUnavailable();
  // The mock runs but has no veilpath.service and no LoadUnit yet, so both ways to the unit fail.
  // Once LoadUnit is added it does answer, and the control has to look at LoadState to refuse the
  // unit.
  EXPECT_EQ(OpenSystemdServiceControl(systemd.Connection()), nullptr) << "neither GetUnit nor LoadUnit answers";
  systemd.AddMethod("LoadUnit", "s", "o", kLoadUnit);
  EXPECT_EQ(OpenSystemdServiceControl(systemd.Connection()), nullptr) << "LoadState not-found";
}

TEST(SystemdServiceControl, RunStateFromTheUnitsActiveStateAndItsMainProcess) {
  PrivateBus bus;
  SystemdMock systemd(bus);
  if (!systemd.Running()) GTEST_SKIP() << bus.missing() << PrivateBus::MockUnavailable();
  // Must come before the first SetVeilpath: kSetUnit looks the unit up by its object path and
  // fails if it is not there.
  systemd.Call(kMock, "AddMockUnit", {std::string("veilpath.service")});
  systemd.AddMethod("SetVeilpath", "su", "", kSetUnit);
  const auto control = OpenSystemdServiceControl(systemd.Connection());
  ASSERT_NE(control, nullptr);
  const std::pair<const char*, int> cases[] = {
      {"inactive", kServiceStopped},  {"activating", kServiceStarting},  {"active", kServiceRunning},
      {"reloading", kServiceRunning}, {"deactivating", kServiceStopped}, {"failed", kServiceStopped},
  };
  std::uint32_t pid = 400;
  for (const auto& [active_state, expected] : cases) {
    // Counted up before use, so "inactive" gets 401 and "failed" 406. A new pid for each row shows
    // that both properties are read again at each call.
    systemd.Call(kManager, "SetVeilpath", {std::string(active_state), ++pid});
    const ServiceRunState run = control->GetServiceRunState();
    EXPECT_EQ(run.state, expected) << active_state;
    // The pid is passed on even when the state is stopped, unlike the state file's control, which
    // reports 0 then.
    EXPECT_EQ(run.main_pid, static_cast<pid_t>(pid)) << active_state;
  }
}

TEST(SystemdServiceControl, TheSystemBusDecidesBetweenSystemdAndTheStateFile) {
  PrivateBus bus;
  if (!bus.missing().empty()) GTEST_SKIP() << bus.missing();
  // With a private root set, OpenServiceControl would take the state file whatever is on the bus.
  const ScopedEnvironmentVariable root("VEILPATH_ROOT", std::nullopt);
  const ScopedEnvironmentVariable system_bus("DBUS_SYSTEM_BUS_ADDRESS", bus.address());
  // No systemd on the bus: the state file, which a machine without TunnelHost lacks.
  auto control = OpenServiceControl();
  ASSERT_NE(control, nullptr);
  EXPECT_EQ(control->GetServiceRunState().state, kServiceStopped);

  // Started only now, because the part above needs a bus without systemd. That part also runs
  // where the mock is unavailable; only the rest is skipped.
  SystemdMock systemd(bus);
  if (!systemd.Running()) GTEST_SKIP() << PrivateBus::MockUnavailable();
  // Once systemd is there, an unknown unit gives no control at all rather than a fall back to the
  // state file.
  EXPECT_EQ(OpenServiceControl(), nullptr) << "systemd answers and knows no such unit";
  systemd.Call(kMock, "AddMockUnit", {std::string("veilpath.service")});
  systemd.AddMethod("SetVeilpath", "su", "", kSetUnit);
  // Unsigned, to match the "u" in the method's signature.
  systemd.Call(kManager, "SetVeilpath", {std::string("active"), 77u});
  // control still holds the one opened before systemd was on the bus, so a new one is needed to
  // see the unit.
  control = OpenServiceControl();
  ASSERT_NE(control, nullptr);
  EXPECT_EQ(control->GetServiceRunState().state, kServiceRunning);
  EXPECT_EQ(control->GetServiceRunState().main_pid, 77);
}

}  // namespace
}  // namespace Veilpath::testing

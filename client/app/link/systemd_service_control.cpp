/*
 * Answers run state queries from systemd's properties for one unit. Opening resolves the unit's
 * object path and checks that the unit exists; each later query reads the properties anew over the
 * shared bus.
 */
#include "client/app/link/service_control.h"
#include "platform/dbus/bus.h"

#include <string>
#include <utility>
#include <vector>

namespace {

constexpr char kSystemd[] = "org.freedesktop.systemd1";
constexpr char kManagerPath[] = "/org/freedesktop/systemd1";
constexpr char kManager[] = "org.freedesktop.systemd1.Manager";
constexpr char kUnit[] = "org.freedesktop.systemd1.Unit";
constexpr char kService[] = "org.freedesktop.systemd1.Service";
constexpr char kUnitName[] = "veilpath.service";
// Bounds each lookup call by itself, so trying both methods can take 10 s.
constexpr std::chrono::milliseconds kCallBound{5000};

class SystemdServiceControl final : public IServiceControl {
 public:
  SystemdServiceControl(std::shared_ptr<platform::dbus::Bus> bus, std::string unit)
      : bus_(std::move(bus)), unit_(std::move(unit)) {}

  ServiceRunState GetServiceRunState() override {
    ServiceRunState run;
    platform::dbus::Value active;
    // A true result is an error; run then keeps its defaults, stopped with pid 0.
    if (bus_->GetProperty(kSystemd, unit_, kUnit, "ActiveState", active) || active.AsText() == nullptr) return run;
    const std::string& state = *active.AsText();
    // A reloading unit is still up. States not named here, such as "deactivating" or "failed",
    // stay stopped.
    if (state == "active" || state == "reloading") {
      run.state = kServiceRunning;
    } else if (state == "activating") {
      run.state = kServiceStarting;
    }
    platform::dbus::Value pid;
    // A failed read keeps the state and leaves the pid 0, which the watcher does not take for a
    // replaced process.
    if (!bus_->GetProperty(kSystemd, unit_, kService, "MainPID", pid)) {
      run.main_pid = static_cast<pid_t>(pid.AsUint32().value_or(0));
    }
    return run;
  }

 private:
  std::shared_ptr<platform::dbus::Bus> bus_;
  std::string unit_;
};

// The unit's object path from GetUnit (a unit loaded now) or LoadUnit.
std::string UnitPath(platform::dbus::Bus& bus) {
  // GetUnit fails for a unit not in memory; LoadUnit then loads it.
  for (const char* method : {"GetUnit", "LoadUnit"}) {
    std::vector<platform::dbus::Value> reply;
    if (bus.Call({kSystemd, kManagerPath, kManager, method, {std::string(kUnitName)}}, reply, kCallBound)) continue;
    if (!reply.empty() && reply[0].AsText() != nullptr) return *reply[0].AsText();
  }
  return {};
}

}  // namespace

std::unique_ptr<IServiceControl> OpenSystemdServiceControl(std::shared_ptr<platform::dbus::Bus> bus) {
  if (!bus) return nullptr;
  const std::string unit = UnitPath(*bus);
  if (unit.empty()) return nullptr;
  platform::dbus::Value load;
  // LoadUnit gives a path even for a unit without a file, so only LoadState tells that it is not
  // installed.
  if (bus->GetProperty(kSystemd, unit, kUnit, "LoadState", load) || load.AsText() == nullptr ||
      *load.AsText() == "not-found") {
    return nullptr;
  }
  return std::make_unique<SystemdServiceControl>(std::move(bus), unit);
}

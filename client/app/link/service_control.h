#pragma once

#include <sys/types.h>

#include <functional>
#include <memory>

namespace platform::dbus {
class Bus;
}

// The service's run state as the watcher reads it.
inline constexpr int kServiceStarting = 0;
inline constexpr int kServiceRunning = 1;
inline constexpr int kServiceStopped = 2;  // also: unknown, or the query failed

struct ServiceRunState {
  int state = kServiceStopped;
  pid_t main_pid = 0;  // 0 when not known
};

// The service control manager as the client sees it: the run state and the
// main process of the service "Veilpath" (a failed query reads as stopped).
class IServiceControl {
 public:
  virtual ~IServiceControl() = default;
  virtual ServiceRunState GetServiceRunState() = 0;
};

// Opens the control of the service; null when the manager or the service
// cannot be opened (the service is not installed).
using ServiceControlOpener = std::function<std::unique_ptr<IServiceControl>()>;

// systemd's unit "veilpath.service" over the system bus. Where no systemd
// answers on the bus, or with VEILPATH_ROOT set (a private tree, as the demo
// and the tests run TunnelHost as a child rather than a unit), the service
// framework's state file.
std::unique_ptr<IServiceControl> OpenServiceControl();

// The unit over a given bus; null when systemd does not know it.
std::unique_ptr<IServiceControl> OpenSystemdServiceControl(std::shared_ptr<platform::dbus::Bus> bus);

// The state file "<run folder>/service/Veilpath.state": running only while its
// process lives and is TunnelHost; start pending as written; else stopped.
std::unique_ptr<IServiceControl> OpenStateFileServiceControl();

/*
 * Runs one service in the calling thread from start to stop and keeps the process's record of it.
 * svcServiceStart checks the callbacks, claims the record and hands over to ServiceRun, which
 * reports each state to the state file and to systemd around the calls to init, start and stop.
 * The control functions find the same record by name, under its mutex, so other threads can use
 * them while the service runs.
 */
#include "kzr/base/service_framework.h"

#include "kzr/base/service_state_file.h"
#include "kzr/base/systemd_notify.h"
#include "kzr/base/termination_signals.h"
#include "kzr/base/win32_error.h"

#include <unistd.h>

#include <mutex>

namespace kzr::base {
namespace {

constexpr int kServiceNotActive = 1062;

// One service runs per process; the control calls find it by name.
struct RunningService {
  // Guards the two fields below; an empty name means that no service runs.
  std::mutex mutex;
  std::wstring name;
  std::uint32_t controls = 0;
};

RunningService& Running() {
  static RunningService service;
  return service;
}

// A callback that throws has failed; the framework still ends in order.
template <typename Result, typename Callback>
Result Call(const Callback& callback, Result failure) {
  try {
    return callback();
  } catch (...) {
    return failure;
  }
}

class ServiceRun {
 public:
  explicit ServiceRun(const ServiceCallbacks& callbacks) : callbacks_(callbacks) {}

  int Run() {
    // Without its state file nobody could see the service run: fail at once.
    if (const int result = Report(ServiceState::kStartPending, "STATUS=Starting"); result != 0) {
      Unregister();
      return result;
    }
    if (signals_.error() != 0) {
      return Ended(static_cast<int>(kzr::win32::FromErrno(signals_.error())));
    }
    if (!Call(callbacks_.init, false)) return Ended(kServiceSpecificError);
    // A throw from start counts as kServiceSpecificError, so stop still runs to undo init.
    if (const std::uint32_t started = Call(callbacks_.start, std::uint32_t{kServiceSpecificError}); started != 0) {
      Call(callbacks_.stop, false);
      return Ended(static_cast<int>(started));
    }
    Report(ServiceState::kRunning, "READY=1\nSTATUS=Running");
    // Stop and shutdown arrive as the same SIGTERM here (see the header), so
    // the stop callback answers both.
    signals_.Wait();
    Report(ServiceState::kStopPending, "STOPPING=1\nSTATUS=Stopping");
    return Ended(Call(callbacks_.stop, false) ? 0 : kServiceSpecificError);
  }

 private:
  int Report(ServiceState state, std::string_view notification) {
    // Only the state file decides the result; a failed notification does not stop the service.
    const int result = WriteServiceState(callbacks_.name, {state, ::getpid()});
    NotifyServiceManager(notification);
    return result;
  }

  static void Unregister() {
    auto& running = Running();
    const std::lock_guard lock(running.mutex);
    running.name.clear();
    running.controls = 0;
  }

  int Ended(int result) {
    // Goes first, so that once the file says stopped the name is already free for another start.
    Unregister();
    Report(ServiceState::kStopped, result == 0 ? "STATUS=Stopped" : "STATUS=Failed");
    return result;
  }

  const ServiceCallbacks& callbacks_;
  // Set up with the object, thus before init and start can create threads, which then inherit the
  // blocked signals.
  TerminationSignals signals_;
};

}  // namespace

int svcServiceStart(const ServiceCallbacks& callbacks, std::uint32_t mode) {
  if (mode != kServiceRunForeground || !IsValidServiceName(callbacks.name) || !callbacks.init || !callbacks.start ||
      !callbacks.stop) {
    return static_cast<int>(kzr::win32::kInvalidParameter);
  }
  {
    auto& running = Running();
    const std::lock_guard lock(running.mutex);
    if (!running.name.empty()) return static_cast<int>(kzr::win32::kAlreadyExists);
    running.name = callbacks.name;
    running.controls = kServiceAcceptStop;
  }
  // The lock is released by now: Run lasts as long as the service, and Unregister takes the same
  // mutex.
  return ServiceRun(callbacks).Run();
}

int svcServiceUpdateControlsAccepted(std::wstring_view name, std::uint32_t remove, std::uint32_t add) {
  auto& running = Running();
  const std::lock_guard lock(running.mutex);
  if (running.name.empty() || running.name != name) return kServiceNotActive;
  // A bit in both masks ends up set: controls 1, remove 1, add 5 gives 5.
  running.controls = (running.controls & ~remove) | add;
  return 0;
}

std::uint32_t ServiceControlsAccepted(std::wstring_view name) {
  auto& running = Running();
  const std::lock_guard lock(running.mutex);
  return !running.name.empty() && running.name == name ? running.controls : 0;
}

}  // namespace kzr::base

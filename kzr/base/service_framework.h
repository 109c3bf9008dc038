#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

// The service framework: runs the process as a service under systemd (or from
// a shell) and calls the service's callbacks at each step of its life.
namespace kzr::base {

// The record the service hands over, slots in the system's order.
struct ServiceCallbacks {
  // 1. The service's name: names its state file and its status to others.
  std::wstring name;
  // 2. Reserved, 0.
  std::uint32_t reserved = 0;
  // 3. Called first; false ends the service at once (stop is not called).
  std::function<bool()> init;
  // 4. Called after init; 0 means running. Any other value is the service's
  //    exit code; stop is called then to undo what init did.
  std::function<std::uint32_t()> start;
  // 5. Called when asked to stop (SIGTERM or SIGINT); false is reported as a
  //    failed stop.
  std::function<bool()> stop;
  // 6. Shutdown notification. On Linux systemd sends the same SIGTERM for a
  //    system shutdown as for "systemctl stop", so the framework cannot tell
  //    them apart and calls stop in both cases; services here make shutdown
  //    do what stop does. Kept, with its accepted control, for the record.
  std::function<bool()> shutdown;
  // 7. and 8. Further controls of the service; Linux sends none of them, so
  //    the framework never calls them.
  std::function<void()> control7;
  std::function<void()> control8;
};

// svcServiceStart modes.
inline constexpr std::uint32_t kServiceRunForeground = 1;

// Controls a service accepts (the service manager's numbering).
inline constexpr std::uint32_t kServiceAcceptStop = 1;
inline constexpr std::uint32_t kServiceAcceptShutdown = 4;

// Result of a service whose init or stop failed.
inline constexpr int kServiceSpecificError = 1066;

// Runs the service in the calling thread (mode 1: a foreground daemon, as
// systemd's Type=notify expects) and returns when it has ended:
//   state 2 (start pending) -> init -> start -> state 4 (running), READY=1
//   -> waits for SIGTERM/SIGINT -> state 3 (stop pending), STOPPING=1 -> stop
//   -> state 1 (stopped).
// Call it before the process creates threads: it blocks SIGTERM and SIGINT in
// the calling thread, so only threads created afterwards inherit the block.
// Returns 0 after a clean stop; 87 for a bad record or mode; the start
// callback's non-zero result; kServiceSpecificError when init or stop failed;
// a Win32 number when the state file or the signals cannot be set up.
int svcServiceStart(const ServiceCallbacks& callbacks, std::uint32_t mode);

// Changes the controls the running service accepts: clears the bits of
// `remove`, then sets those of `add`. 0 on success; 1062 when no service of
// that name runs in this process.
int svcServiceUpdateControlsAccepted(std::wstring_view name, std::uint32_t remove, std::uint32_t add);

// The controls the named running service accepts; 0 when it is not running.
std::uint32_t ServiceControlsAccepted(std::wstring_view name);

}  // namespace kzr::base

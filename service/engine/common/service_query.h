#pragma once

#include <string>

// The run state of a service as the service runner records it: the file
// <RunFolder>/service/<name>.state holds the lines "state=<n>" (1 stopped,
// 2 start pending, 3 stop pending, 4 running) and "pid=<n>".
namespace Veilpath {

inline constexpr char kServiceStateFolder[] = "service";
inline constexpr char kServiceStateSuffix[] = ".state";
inline constexpr int kServiceRunning = 4;

// True when the recorded state is 4 and the recorded process is alive.
// Throws kzr::exceptions::error with "Unable to open the service control
// manager!" (no state folder), "Unable to open the service '%s'!" (no state
// file, or a name that is not a plain file name) or "Unable to query status
// of the service '%s'!" (unreadable or malformed file).
bool IsServiceRunning(const std::string& service_name);

}  // namespace Veilpath

#pragma once

#include "service/engine/common/process_helpers.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace Veilpath {

// The machine's processes as the report sees them; tests hand in their own.
// Both may throw as EnumProcessIds and GetProcessImagePath do.
struct ProcessList {
  std::function<std::vector<std::uint32_t>()> Ids = &EnumProcessIds;
  std::function<std::wstring(std::uint32_t)> ImagePath = &GetProcessImagePath;
};

// The two report values of the security processes that run.
struct RunningSecurityProcesses {
  // Vendors in byte order, each once, joined by ";"; or "exception:" and the
  // message (double quotes made single) when the process list could not be taken.
  std::string Names;
  // The processes' names as the table writes them, likewise; absent after a failure.
  std::optional<std::string> Procs;
};

// Looks each process's file name up in the table without regard to case; a
// process that cannot be looked at is passed over.
RunningSecurityProcesses ScanRunningSecurityProcesses(const ProcessList& processes);

}  // namespace Veilpath

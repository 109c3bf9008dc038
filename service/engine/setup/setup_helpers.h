#pragma once

#include "service/engine/common/system_information.h"

#include <optional>
#include <string>

namespace Veilpath {

// The system's version; nothing when it cannot be read (the failure is logged).
std::optional<OsVersion> ReadOsVersion();

// Later than 6.1 (Windows 7).
bool IsLaterThanWindows7(const OsVersion& version);

// A log line written only when DebugLogging is 1.
void LogDebugText(const std::wstring& text);

}  // namespace Veilpath

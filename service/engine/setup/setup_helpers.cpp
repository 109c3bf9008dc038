/*
 * Reads the system version without letting a VpnException escape, compares versions against 6.1,
 * and writes log lines that depend on the debug switch.
 */
#include "service/engine/setup/setup_helpers.h"

#include "service/engine/common/log_environment.h"
#include "service/engine/common/log_line.h"
#include "service/engine/common/os_version.h"
#include "service/engine/common/vpn_exception.h"

namespace Veilpath {

std::optional<OsVersion> ReadOsVersion() {
  try {
    return GetOsVersion();
  } catch (const VpnException&) {
    return std::nullopt;
  }
}

bool IsLaterThanWindows7(const OsVersion& version) {
  // The major number decides first, so 10.0 passes although its minor is below 1; 6.2 passes and
  // 6.1 fails.
  return version.MajorVersion > 6 || (version.MajorVersion == 6 && version.MinorVersion > 1);
}

void LogDebugText(const std::wstring& text) {
  if (DebugLoggingEnabled()) LogText(text);
}

}  // namespace Veilpath

#pragma once

#include "service/engine/common/system_information.h"

#include <cstdint>
#include <string_view>

// Version queries over the installed SystemInformation provider.
namespace Veilpath {

// Throws VpnException {last error, "GetVersionEx returned error: "}.
OsVersion GetOsVersion();

struct OsFlags {
  bool valid = false;
  bool IsWow64 = false;
  bool IsXp = false;     // 5.1 or 5.2
  bool IsVista = false;  // 6.0
};

// A failure is written to the standard error stream and gives valid = false.
OsFlags GetOsFlags();

// The real-version query: fills the record and returns 0, or an error status
// (0xC000000D for a null record, 0xC0000001 when the query fails).
using RtlGetVersionFunction = std::int32_t (*)(OsVersion* version);
inline constexpr std::int32_t kStatusUnsuccessful = static_cast<std::int32_t>(0xC0000001u);
inline constexpr std::int32_t kStatusInvalidParameter = static_cast<std::int32_t>(0xC000000Du);

// The query is always present here, so this never throws.
RtlGetVersionFunction GetRtlGetVersion();

// All parts 0 when the file has no version resource.
FileVersion GetFileVersionParts(std::wstring_view file_name);

// True when version a is not higher than b: the first two parts compare as
// one unsigned 32-bit number, and when equal the last two likewise.
bool CompareVersions(const FileVersion& a, const FileVersion& b);

}  // namespace Veilpath

/*
 * Answers version questions through the provider that CurrentSystemInformation() returns, and
 * turns its empty results into an exception, a status code, a valid flag or zeros, depending on
 * the caller's entry point. GetOsFlags builds on GetOsVersion and catches what it throws, while
 * GetRtlGetVersion hands out a pointer to a file-local query with status results. CompareVersions
 * asks no provider and works on the numbers alone.
 */
#include "service/engine/common/os_version.h"

#include "kzr/base/win32_error.h"
#include "service/engine/common/text_conversion.h"
#include "service/engine/common/vpn_exception.h"

#include <iostream>

namespace Veilpath {
namespace {

std::int32_t LastErrorCode() { return static_cast<std::int32_t>(kzr::win32::GetLastError()); }

// Widening before the shift keeps a high part of 0x8000 or more out of signed overflow; 10 and 2
// join to 0x000A0002.
std::uint32_t Joined(std::uint16_t high, std::uint16_t low) { return (static_cast<std::uint32_t>(high) << 16) | low; }

std::int32_t RealVersion(OsVersion* version) {
  if (version == nullptr) return kStatusInvalidParameter;
  const std::optional<OsVersion> real = CurrentSystemInformation()->RealOsVersion();
  if (!real) return kStatusUnsuccessful;
  *version = *real;
  return 0;
}

}  // namespace

OsVersion GetOsVersion() {
  const std::optional<OsVersion> version = CurrentSystemInformation()->ReportedOsVersion();
  if (!version) throw VpnException(LastErrorCode(), L"GetVersionEx returned error: ");
  return *version;
}

OsFlags GetOsFlags() {
  try {
    const OsVersion version = GetOsVersion();
    const std::optional<bool> wow64 = CurrentSystemInformation()->IsWow64Process();
    // The handler below catches this too, so a failed WOW64 query also discards the version
    // already read.
    if (!wow64) throw VpnException(LastErrorCode(), L"IsWow64Process returned error: ");
    OsFlags flags;
    flags.IsWow64 = *wow64;
    flags.IsXp = version.MajorVersion == 5 && (version.MinorVersion == 1 || version.MinorVersion == 2);
    flags.IsVista = version.MajorVersion == 6 && version.MinorVersion == 0;
    flags.valid = true;
    return flags;
  } catch (const VpnException& failure) {
    failure.PrintException(std::wcerr);
    return {};
  }
}

RtlGetVersionFunction GetRtlGetVersion() { return &RealVersion; }

FileVersion GetFileVersionParts(std::wstring_view file_name) {
  const std::optional<FileVersion> version = CurrentSystemInformation()->FileVersionOf(to_narrow(file_name));
  return version.value_or(FileVersion{});
}

bool CompareVersions(const FileVersion& a, const FileVersion& b) {
  const std::uint32_t a_high = Joined(a[0], a[1]);
  const std::uint32_t b_high = Joined(b[0], b[1]);
  if (a_high != b_high) return a_high < b_high;
  return Joined(a[2], a[3]) <= Joined(b[2], b[3]);
}

}  // namespace Veilpath

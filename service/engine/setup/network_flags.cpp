/*
 * Works out two facts about the machine and publishes them through the atomics of NetworkFlags.
 * The DNS flag follows from a setting and the system's version, the IPv6 flag from a walk over the
 * adapters' unicast addresses. Each result is complete before its single store, so a reader on
 * another thread sees the old or the new value and no halfway one.
 */
#include "service/engine/setup/network_flags.h"

#include "kzr/ip/adapter_enumerator.h"
#include "service/engine/common/os_version.h"
#include "service/engine/core/environment.h"
#include "service/engine/setup/setup_helpers.h"

#include <array>
#include <string_view>

namespace Veilpath {
namespace {

struct MinimumFileVersion {
  std::wstring_view file;
  FileVersion version;
};

// Windows 7 SP1 blocks outside DNS only with these updates in place.
constexpr std::array<MinimumFileVersion, 3> kWindows7Updates = {{
    {L"C:\\Windows\\System32\\Ncsi.dll", {6, 1, 7601, 22676}},
    {L"C:\\Windows\\System32\\Nlaapi.dll", {6, 1, 7601, 22137}},
    {L"C:\\Windows\\System32\\Nlasvc.dll", {6, 1, 7601, 22137}},
}};

bool BlockOutsideDnsByVersion() {
  const auto version = ReadOsVersion();
  // An unreadable version counts as no, although the flag itself starts out true.
  if (!version) return false;
  if (IsLaterThanWindows7(*version)) return true;
  if (version->MajorVersion != 6 || version->MinorVersion != 1 || version->BuildNumber != 7601) return false;
  for (const auto& update : kWindows7Updates) {
    // The required version goes first and the installed one second. One file failing the
    // comparison settles the answer.
    if (!CompareVersions(update.version, GetFileVersionParts(update.file))) return false;
  }
  return true;
}

bool IsGlobalIpv6(const ip::address& address) {
  if (address.family != ip::kFamilyIPv6) return false;
  // Tests for fe80::/10, which needs only the top two bits of the second byte: 0xBF & 0xC0 is 0x80
  // and matches, 0xC0 does not.
  const bool link_local = address.bytes[0] == 0xFE && (address.bytes[1] & 0xC0) == 0x80;
  constexpr std::array<std::uint8_t, 16> kLoopback = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  return !link_local && address.bytes != kLoopback;
}

bool AnyGlobalIpv6() {
  ip::adapter_enumerator adapters;
  if (adapters.find_first() != 0) return false;
  for (ip::adapter adapter; adapters.fill_adapter(adapter) == 0;) {
    for (const auto& address : adapter.unicast_addresses) {
      if (IsGlobalIpv6(address)) return true;
    }
  }
  return false;
}

}  // namespace

void DecideBlockOutsideDns(NetworkFlags& flags) {
  // A nonzero setting decides alone; the version is then not read.
  const bool block = ReadIntSetting(SettingId::DisableBlockOutsideDNS) == 0 && BlockOutsideDnsByVersion();
  flags.BlockOutsideDns.store(block);
}

void DetectGlobalIpv6(NetworkFlags& flags) {
  if (GetOsFlags().IsXp) {
    flags.HasGlobalIpv6.store(false);
    return;
  }
  flags.HasGlobalIpv6.store(AnyGlobalIpv6());
}

}  // namespace Veilpath

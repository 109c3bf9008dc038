/*
 * Saves two DNS-client policy values from the machine's registry and writes them back later.
 * SaveDnsPolicyValue reduces the current value to a saved state, which the caller keeps and passes
 * to SetDnsPolicyValue.
 */
#include "service/engine/setup/dns_policy.h"

#include "service/engine/common/registry_helpers.h"
#include "service/engine/setup/setup_helpers.h"

#include <string>

namespace Veilpath {
namespace {

struct PolicyPlace {
  const wchar_t* key;
  const wchar_t* value;
};

PolicyPlace PlaceOf(DnsPolicyValue which) {
  if (which == DnsPolicyValue::kSmartNameResolution) {
    return {L"Software\\Policies\\Microsoft\\Windows NT\\DNSClient", L"DisableSmartNameResolution"};
  }
  return {L"SYSTEM\\CurrentControlSet\\Services\\Dnscache\\Parameters", L"DisableParallelAandAAAA"};
}

}  // namespace

std::uint32_t SaveDnsPolicyValue(DnsPolicyValue which, const platform::registry::Store& store) {
  const PolicyPlace place = PlaceOf(which);
  std::uint32_t value = 0;
  // A failed read counts as zero, so an absent value is saved as kPolicyWasOff.
  if (!ReadHklmDword(place.key, place.value, value, store)) value = 0;
  return value != 0 ? kPolicyWasOn : kPolicyWasOff;
}

void SetDnsPolicyValue(DnsPolicyValue which, std::uint32_t saved_state, bool block_outside_dns,
                       const platform::registry::Store& store) {
  const auto version = ReadOsVersion();
  if (!version || !IsLaterThanWindows7(*version) || !block_outside_dns) return;
  const PolicyPlace place = PlaceOf(which);
  // The state keeps only zero or non-zero: an earlier 5 is saved as 2 and written as 1.
  const std::uint32_t value = saved_state == kPolicyWasOn ? 1 : 0;
  WriteHklmDword(place.key, place.value, value, store);
  LogDebugText(std::wstring(place.value) + L"=" + std::to_wstring(value));
}

}  // namespace Veilpath

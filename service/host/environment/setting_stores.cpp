/*
 * Maps each setting id to its store, name and default text, and turns text from the file stores
 * into numbers. Callers look up a row first, then either build a registry URI from it or parse the
 * text they read from a file. Both number readers share one scan for sign and digits and one range
 * check. They differ only at the edges: the 32-bit form always gives a number, while the 64-bit
 * form can report that there is none.
 */
#include "service/host/environment/setting_stores.h"

#include "kzr/settings/property.h"

#include <algorithm>
#include <limits>
#include <string>

namespace Veilpath {
namespace {

constexpr std::array kRows = {
    SettingRow{SettingId::PreferredServer, SettingStore::kUserIni, L"PreferredServer", L""},
    SettingRow{SettingId::AutoconnectMode, SettingStore::kUserIni, L"AutoconnectMode", L"1"},
    SettingRow{SettingId::VpnName, SettingStore::kRegistry, L"VpnName", L""},
    SettingRow{SettingId::ConnectOnSSID, SettingStore::kUserIni, L"ConnectOnSSID", L""},
    SettingRow{SettingId::ConnectedTime, SettingStore::kRegistry, L"ConnectedTime", L""},
    SettingRow{SettingId::WaitAfterServiceStarted, SettingStore::kRegistry, L"WaitAfterServiceStarted", L""},
    SettingRow{SettingId::DebugLogging, SettingStore::kRegistry, L"DebugLogging", L""},
    SettingRow{SettingId::CredentialsValidity, SettingStore::kRegistry, L"CredentialsValidity", L""},
    SettingRow{SettingId::MaxConnectionTimeout, SettingStore::kSignedConfig, L"MaxConnectionTimeout", L""},
    SettingRow{SettingId::BackendDomain, SettingStore::kSignedConfig, L"BackendDomain", L""},
    SettingRow{SettingId::DisableBlockIPv6Traffic, SettingStore::kSignedConfig, L"DisableBlockIPv6Traffic", L""},
    SettingRow{SettingId::DisableBlockOutsideDNS, SettingStore::kSignedConfig, L"DisableBlockOutsideDNS", L""},
};

bool IsBlank(wchar_t c) { return c == L' ' || c == L'\t'; }

// Blanks and a sign skipped; the digits that follow.
std::wstring_view Digits(std::wstring_view text, bool& negative) {
  std::size_t at = 0;
  while (at < text.size() && IsBlank(text[at])) ++at;
  negative = at < text.size() && text[at] == L'-';
  // At most one sign is skipped, so "+-5" gives no digits.
  if (at < text.size() && (text[at] == L'-' || text[at] == L'+')) ++at;
  std::size_t end = at;
  while (end < text.size() && text[end] >= L'0' && text[end] <= L'9') ++end;
  return text.substr(at, end - at);
}

// The digits' value with the sign, or none when it leaves [low, high].
template <typename Number>
std::optional<Number> InRange(std::wstring_view digits, bool negative) {
  // Accumulated toward the sign so that the lowest value fits too.
  Number value = 0;
  for (const wchar_t digit : digits) {
    const auto unit = static_cast<Number>(digit - L'0');
    if (negative) {
      // The bound is tested before multiplying, since signed overflow is undefined. For 32 bits
      // and a value of -214748364, a next digit 8 gives the bound -214748364 and passes, making
      // -2147483648; a 9 gives -214748363 and is refused.
      if (value < (std::numeric_limits<Number>::min() + unit) / 10) return std::nullopt;
      value = static_cast<Number>(value * 10 - unit);
    } else {
      if (value > (std::numeric_limits<Number>::max() - unit) / 10) return std::nullopt;
      value = static_cast<Number>(value * 10 + unit);
    }
  }
  return value;
}

}  // namespace

// The pointer refers to a constant table, so it stays valid for the whole run and is never freed.
const SettingRow* FindSettingRow(SettingId id) {
  const auto found = std::find_if(kRows.begin(), kRows.end(), [id](const SettingRow& row) { return row.id == id; });
  return found == kRows.end() ? nullptr : &*found;
}

std::wstring RegistryUri(const SettingRow& row) {
  return std::wstring(kzr::settings::kPropertyUriPrefix) + std::wstring(row.name);
}

std::int32_t LeadingInt32(std::wstring_view text) {
  bool negative = false;
  const auto digits = Digits(text, negative);
  // No digits count as 0 here, since the loop in InRange then never runs. "3000000000" leaves the
  // range and becomes 2147483647, "-3000000000" becomes -2147483648.
  if (const auto value = InRange<std::int32_t>(digits, negative)) return *value;
  return negative ? std::numeric_limits<std::int32_t>::min() : std::numeric_limits<std::int32_t>::max();
}

std::optional<std::int64_t> LeadingInt64(std::wstring_view text) {
  bool negative = false;
  const auto digits = Digits(text, negative);
  // InRange would return 0 for no digits, so this test is what tells "abc" from "0".
  if (digits.empty()) return std::nullopt;
  return InRange<std::int64_t>(digits, negative);
}

}  // namespace Veilpath

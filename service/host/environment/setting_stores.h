#pragma once

#include "service/engine/core/environment_seam.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

// Where each numbered setting lives. No id is in two stores; an id that is
// not listed belongs to none.
namespace Veilpath {

enum class SettingStore {
  kRegistry,      // a registry value of the product key
  kSignedConfig,  // a key of "config/veilpath.cfg", used only while its signature holds
  kUserIni,       // a key of "veilpath.ini", with a default text
};

struct SettingRow {
  SettingId id;
  SettingStore store;
  std::wstring_view name;  // value name or file key
  std::wstring_view default_text;
};

// Null for an id of no store.
const SettingRow* FindSettingRow(SettingId id);

// The property URI of a registry row.
std::wstring RegistryUri(const SettingRow& row);

// Sections searched, in this order, until one gives a non-empty text.
inline constexpr std::array<std::wstring_view, 3> kSignedConfigSections = {L"Veilpath", L"ExpMessaging", L"Update"};
inline constexpr std::array<std::wstring_view, 2> kUserIniSections = {L"Settings", L"Veilpath"};

// A file's text as a 32-bit number: blanks, an optional sign, the leading
// decimal digits; 0 without digits; the limits when out of range.
std::int32_t LeadingInt32(std::wstring_view text);
// A file's text as a 64-bit number: blanks, an optional sign and at least one
// digit, then anything; none without digits or when out of range.
std::optional<std::int64_t> LeadingInt64(std::wstring_view text);

}  // namespace Veilpath

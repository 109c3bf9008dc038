/*
 * Reads and writes numbered settings by finding the id's row and going to the store it names.
 * Registry rows go straight to the properties library, with its result passed on; file rows go
 * through one shared text reader and are then converted to the type asked for. Writing by id works
 * for registry rows alone, and the preferred server has its own path into the user's ini file.
 */
#include "kzr/base/win32_error.h"
#include "service/host/environment/standalone_vpn.h"

namespace Veilpath {
namespace {

namespace win32 = kzr::win32;

// Accepts null, so the Store methods refuse an unlisted id and a file setting with the same test.
bool InRegistry(const SettingRow* row) { return row != nullptr && row->store == SettingStore::kRegistry; }

}  // namespace

std::uint32_t IStandaloneVpn::ReadFileSetting(const SettingRow& row, std::wstring& text) const {
  if (row.store == SettingStore::kSignedConfig) {
    kzr::settings::SignedCustomFile config;
    // Every load failure becomes "not found", whatever its cause.
    if (Paths().LoadSignedConfig(config) != win32::kSuccess) return win32::kNotFound;
    for (const auto section : kSignedConfigSections) {
      text = config.Get(section, row.name, L"");
      if (!text.empty()) break;
    }
    // A key that no section holds is still a success with empty text: it reads as 0 in the 32-bit
    // form and as invalid data in the 64-bit one.
    return win32::kSuccess;
  }
  // Without a usable data folder the file reads as a missing one: the default.
  text = row.default_text;
  std::wstring ini;
  if (Paths().GetUserIniPath(ini) != win32::kSuccess) return win32::kSuccess;
  kzr::settings::FlushPropertyCache();
  for (const auto section : kUserIniSections) {
    kzr::settings::GetPropertyFromCustomFile(ini, section, row.name, row.default_text, text);
    if (!text.empty()) break;
  }
  return win32::kSuccess;
}

std::uint32_t IStandaloneVpn::QueryIntSetting(SettingId id, std::int32_t& value) const {
  const SettingRow* row = FindSettingRow(id);
  if (row == nullptr) {
    value = 0;
    return win32::kNotFound;
  }
  if (InRegistry(row)) {
    std::uint32_t number = 0;
    const auto result = Properties().Get(RegistryUri(*row), number);
    // The registry value is unsigned and the cast keeps its bits: 0xFFFFFFFF reads as -1, and
    // StoreIntSetting writes -1 back as 0xFFFFFFFF.
    value = static_cast<std::int32_t>(number);
    return result;
  }
  std::wstring text;
  const auto result = ReadFileSetting(*row, text);
  value = result == win32::kSuccess ? LeadingInt32(text) : 0;
  return result;
}

std::uint32_t IStandaloneVpn::QueryStringSetting(SettingId id, std::wstring& value) const {
  const SettingRow* row = FindSettingRow(id);
  if (row == nullptr) return win32::kNotFound;
  if (InRegistry(row)) return Properties().Get(RegistryUri(*row), value);
  // Read into a local first, so that a failure leaves the caller's text untouched.
  std::wstring text;
  const auto result = ReadFileSetting(*row, text);
  if (result == win32::kSuccess) value = std::move(text);
  return result;
}

std::uint32_t IStandaloneVpn::QueryInt64Setting(SettingId id, std::int64_t& value) const {
  const SettingRow* row = FindSettingRow(id);
  if (row == nullptr) {
    value = 0;
    return win32::kNotFound;
  }
  if (InRegistry(row)) return Properties().Get(RegistryUri(*row), value);
  std::wstring text;
  if (ReadFileSetting(*row, text) != win32::kSuccess) {
    value = 0;
    return win32::kNotFound;
  }
  const auto number = LeadingInt64(text);
  // Digits beyond the 64-bit range end here too, for example "9223372036854775808", one above the
  // highest value.
  if (!number) return win32::kInvalidData;
  value = *number;
  return win32::kSuccess;
}

std::uint32_t IStandaloneVpn::StoreIntSetting(SettingId id, std::int32_t value) const {
  const SettingRow* row = FindSettingRow(id);
  // The row must be tested before it is dereferenced below; InRegistry covers the null case.
  if (!InRegistry(row)) return win32::kNotFound;
  return Properties().Set(RegistryUri(*row), static_cast<std::uint32_t>(value));
}

std::uint32_t IStandaloneVpn::StoreStringSetting(SettingId id, std::wstring_view value) const {
  const SettingRow* row = FindSettingRow(id);
  if (!InRegistry(row)) return win32::kNotFound;
  return Properties().Set(RegistryUri(*row), value);
}

std::uint32_t IStandaloneVpn::StoreInt64Setting(SettingId id, std::int64_t value) const {
  const SettingRow* row = FindSettingRow(id);
  if (!InRegistry(row)) return win32::kNotFound;
  return Properties().Set(RegistryUri(*row), value);
}

std::uint32_t IStandaloneVpn::StorePreferredServer(std::int32_t server_id) const {
  // The key goes under "Veilpath", the second of the sections that ReadFileSetting searches.
  return Paths().WriteUserIni(L"Veilpath", L"PreferredServer", std::int64_t{server_id});
}

}  // namespace Veilpath

#pragma once

#include "kzr/settings/property.h"
#include "kzr/settings/signed_custom_file.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace Veilpath {

// Registry values by their property URI ("registry://LocalMachine/Veilpath/<name>").
namespace PropertyUri {
inline constexpr wchar_t kDataFolder[] = L"registry://LocalMachine/Veilpath/DataFolder";
inline constexpr wchar_t kProgramFolder[] = L"registry://LocalMachine/Veilpath/ProgramFolder";
inline constexpr wchar_t kVersionBuild[] = L"registry://LocalMachine/Veilpath/VersionBuild";
inline constexpr wchar_t kLangId[] = L"registry://LocalMachine/Veilpath/LangID";
inline constexpr wchar_t kSpecBuild[] = L"registry://LocalMachine/Veilpath/SpecBuild";
inline constexpr wchar_t kForTestingPurposes[] = L"registry://LocalMachine/Veilpath/ForTestingPurposes";
inline constexpr wchar_t kKwsGuid[] = L"registry://LocalMachine/Veilpath/KWSGuid";
inline constexpr wchar_t kFirstUnprotectedStateDetectionTime[] =
    L"registry://LocalMachine/Veilpath/FirstUnprotectedStateDetectionTime";
inline constexpr wchar_t kZPXCrossSellToasterDisplayTime[] =
    L"registry://LocalMachine/Veilpath/ZPXCrossSellToasterDisplayTime";
}  // namespace PropertyUri

inline constexpr wchar_t kUserIniFileName[] = L"veilpath.ini";
inline constexpr wchar_t kSignedConfigFileName[] = L"config/veilpath.cfg";

// The host's two settings files in the data folder (the registry value
// DataFolder): "veilpath.ini" and the signed "config/veilpath.cfg". A data
// folder that is empty or not an absolute path gives no file at all, so
// nothing is ever read or written relative to the working folder.
class HostPaths {
 public:
  // How the signed file's bytes are checked; empty: with the program
  // folder's public key.
  explicit HostPaths(kzr::settings::RegistryProperties properties = {},
                     kzr::settings::SignedCustomFile::Verifier verifier = {});

  // DataFolder with a '/' appended when it is not empty and has none.
  [[nodiscard]] std::wstring GetDataFolder() const;

  // 0, or 3 (ERROR_PATH_NOT_FOUND) when there is no usable data folder.
  std::uint32_t GetUserIniPath(std::wstring& path) const;

  // The signed file read once, checked and parsed from the same bytes: 0, 3
  // without a usable data folder, 1006 when it is missing or fails its check.
  std::uint32_t LoadSignedConfig(kzr::settings::SignedCustomFile& out) const;
  // Its path, with LoadSignedConfig's result.
  std::uint32_t GetSignedConfigPath(std::wstring& path) const;

  // Writes one key of "veilpath.ini"; false when there is no usable data
  // folder or the settings library could not write it.
  bool WriteUserIniValue(std::wstring_view section, std::wstring_view key, std::wstring_view value) const;
  // 0 or the reason, for callers that pass it on.
  std::uint32_t WriteUserIni(std::wstring_view section, std::wstring_view key, std::wstring_view value) const;
  std::uint32_t WriteUserIni(std::wstring_view section, std::wstring_view key, std::int64_t value) const;

  [[nodiscard]] const kzr::settings::RegistryProperties& properties() const { return properties_; }

 private:
  std::uint32_t FileInDataFolder(std::wstring_view name, std::wstring& path) const;

  kzr::settings::RegistryProperties properties_;
  kzr::settings::SignedCustomFile::Verifier verifier_;
};

}  // namespace Veilpath

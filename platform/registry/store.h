#pragma once

#include "platform/registry/safe_file.h"
#include "platform/registry/value.h"

#include <cstdint>
#include <filesystem>
#include <string_view>
#include <system_error>

// The machine's typed settings store: keys named by backslash paths
// ("SOFTWARE\Quorv Software\Veilpath"), compared without case, holding named
// values. One file per key (format in key_file.h) in a folder only its owner
// may enter. Every call reads the key's file again, so a value another process
// wrote is seen at once; writers lock the key's file for their read-modify-write,
// so concurrent writers of one key never lose each other's values.
//
// Errors: no_such_file_or_directory for a missing key or value,
// permission_denied, invalid_argument for a bad key path, and the
// RegistryError values kWrongType (typed readers) and kCorruptKey.
namespace platform::registry {

// The product's own key, where its settings live.
inline constexpr std::wstring_view kProductKey = L"SOFTWARE\\Quorv Software\\Veilpath";

class Store {
 public:
  // The default folder is the system's registry folder.
  Store();
  explicit Store(std::filesystem::path folder);
  // A store in a user's own folder: key files of other owners are refused.
  Store(std::filesystem::path folder, FileOwner owner);

  const std::filesystem::path& folder() const noexcept { return folder_; }

  std::error_code QueryValue(std::wstring_view key, std::wstring_view name, Value& out) const;
  // Creates the key (and the store's folder) when missing.
  std::error_code SetValue(std::wstring_view key, std::wstring_view name, const Value& value) const;
  std::error_code DeleteValue(std::wstring_view key, std::wstring_view name) const;

  // Lets every user read the key: its file becomes 0644 and the store's folder
  // 0755 (other keys stay 0600). Only the owner may still write. Creates the
  // key when missing.
  std::error_code ShareKeyForReading(std::wstring_view key) const;

  // Typed forms of QueryValue (kWrongType when the stored type or length differs)
  // and SetValue.
  std::error_code GetText(std::wstring_view key, std::wstring_view name, std::wstring& out) const;
  std::error_code GetDword(std::wstring_view key, std::wstring_view name, std::uint32_t& out) const;
  std::error_code GetQword(std::wstring_view key, std::wstring_view name, std::uint64_t& out) const;
  std::error_code SetText(std::wstring_view key, std::wstring_view name, std::wstring_view text) const;
  std::error_code SetDword(std::wstring_view key, std::wstring_view name, std::uint32_t number) const;
  std::error_code SetQword(std::wstring_view key, std::wstring_view name, std::uint64_t number) const;

 private:
  std::filesystem::path folder_;
  FileOwner owner_ = FileOwner::kAnyone;
};

}  // namespace platform::registry

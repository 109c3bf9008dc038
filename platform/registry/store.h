#pragma once

#include "platform/registry/value.h"

#include <cstdint>
#include <filesystem>
#include <string_view>

// The machine's typed settings store: keys named by backslash paths
// ("SOFTWARE\Quorv Software\Veilpath"), compared without case, holding named
// values. One file per key (format in key_file.h) in a folder only its owner
// may enter. Every call reads the key's file again, so a value another process
// wrote is seen at once; writers lock the key's file for their read-modify-write,
// so concurrent writers of one key never lose each other's values.
//
// Results are Win32 numbers: 0, 2 key or value missing, 5 access denied,
// 13 wrong type (typed readers), 87 bad key path, 1015 damaged key file.
namespace platform::registry {

class Store {
 public:
  // The default folder is the system's registry folder.
  Store();
  explicit Store(std::filesystem::path folder);

  const std::filesystem::path& folder() const noexcept { return folder_; }

  std::uint32_t QueryValue(std::wstring_view key, std::wstring_view name, Value& out) const;
  // Creates the key (and the store's folder) when missing.
  std::uint32_t SetValue(std::wstring_view key, std::wstring_view name, const Value& value) const;
  std::uint32_t DeleteValue(std::wstring_view key, std::wstring_view name) const;

  // Lets every user read the key: its file becomes 0644 and the store's folder
  // 0755 (other keys stay 0600). Only the owner may still write. Creates the
  // key when missing.
  std::uint32_t ShareKeyForReading(std::wstring_view key) const;

  // Typed forms of QueryValue (13 when the stored type or length differs) and SetValue.
  std::uint32_t GetText(std::wstring_view key, std::wstring_view name, std::wstring& out) const;
  std::uint32_t GetDword(std::wstring_view key, std::wstring_view name, std::uint32_t& out) const;
  std::uint32_t GetQword(std::wstring_view key, std::wstring_view name, std::uint64_t& out) const;
  std::uint32_t SetText(std::wstring_view key, std::wstring_view name, std::wstring_view text) const;
  std::uint32_t SetDword(std::wstring_view key, std::wstring_view name, std::uint32_t number) const;
  std::uint32_t SetQword(std::wstring_view key, std::wstring_view name, std::uint64_t number) const;

 private:
  std::filesystem::path folder_;
};

}  // namespace platform::registry

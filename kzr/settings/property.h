#pragma once

#include "platform/registry/store.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

// The settings library both programs read settings through, and the service
// writes them through. Two kinds of address:
//  - a property URI "registry://LocalMachine/Veilpath/<name>": value <name> of
//    the registry key "SOFTWARE\Quorv Software\Veilpath" in the machine's
//    settings store;
//  - an ini file given by full path, section and key (UTF-8 text on disk).
//
// Every call returns a Win32 result (0 on success) and is safe from any
// thread of any process: nothing is cached, every read reads the store or
// file again, and writers lock the file they rewrite.
namespace kzr::settings {

inline constexpr std::wstring_view kPropertyUriPrefix = L"registry://LocalMachine/Veilpath/";
inline constexpr std::wstring_view kPropertyKey = platform::registry::kProductKey;

// The library's own ini stores.
enum class PropertyStore : std::uint32_t {
  // "<program folder>/veilpath.defaults.ini": product settings that ship with
  // the install (e.g. the hosts the embedded browser trusts); only the
  // installer writes it.
  kProductDefaults = 1,
  // "<data folder>/veilpath.ini": the user settings file.
  kUserSettings = 3,
};

// The file of a store; empty for a number that names no store.
std::filesystem::path PropertyStoreFile(PropertyStore store);

// Registry properties against one settings store (the machine's by default).
// The product key is readable by every user (the client reads it as its
// user); only its owner, the service, writes it.
// A value never written reads as empty or 0 with result 0; a bad URI gives 87,
// a value of another type 13, and the out value is written in every case.
// The text form reads text and expandable text (expanded); the 32-bit form a
// 32-bit value or a 64-bit one that fits; the 64-bit form either size.
class RegistryProperties {
 public:
  RegistryProperties() = default;
  explicit RegistryProperties(platform::registry::Store store) : store_(std::move(store)) {}

  std::uint32_t Get(std::wstring_view uri, std::wstring& out) const;
  std::uint32_t Get(std::wstring_view uri, std::uint32_t& out) const;
  std::uint32_t Get(std::wstring_view uri, std::int64_t& out) const;
  std::uint32_t Set(std::wstring_view uri, std::wstring_view value) const;
  std::uint32_t Set(std::wstring_view uri, std::uint32_t value) const;
  std::uint32_t Set(std::wstring_view uri, std::int64_t value) const;
  // True while the property has never been written (also for a bad URI).
  bool UsesDefaultValue(std::wstring_view uri) const;

 private:
  platform::registry::Store store_;
};

std::uint32_t GetProperty(std::wstring_view uri, std::wstring& out);
std::uint32_t GetProperty(std::wstring_view uri, std::uint32_t& out);
std::uint32_t GetProperty(std::wstring_view uri, std::int64_t& out);
std::uint32_t SetProperty(std::wstring_view uri, std::wstring_view value);
std::uint32_t SetProperty(std::wstring_view uri, std::uint32_t value);
std::uint32_t SetProperty(std::wstring_view uri, std::int64_t value);
bool PropertyUsesDefaultValue(std::wstring_view uri);

// Reads one of the library's own stores; 87 (default given) for an unknown store.
std::uint32_t GetProperty(PropertyStore store, std::wstring_view section, std::wstring_view key,
                          std::wstring_view fallback, std::wstring& out);

// The stored value, or the default with result 0 when the file, section or key
// is missing. A file that cannot be read gives the default and its error; a
// 64-bit value that is not a decimal number in range gives the default and 13.
std::uint32_t GetPropertyFromCustomFile(const std::wstring& file, std::wstring_view section, std::wstring_view key,
                                        std::wstring_view fallback, std::wstring& out);
std::uint32_t GetPropertyFromCustomFile(const std::wstring& file, std::wstring_view section, std::wstring_view key,
                                        std::int64_t fallback, std::int64_t& out);

// Writes the key, creating the file (mode 0644, readable by the client) and the
// section as needed; the folder must exist (else 3). The file is replaced
// atomically, with all other content kept. 87 for a section, key or value
// that would not read back as written.
std::uint32_t SetPropertyToCustomFile(const std::wstring& file, std::wstring_view section, std::wstring_view key,
                                      std::wstring_view value);
std::uint32_t SetPropertyToCustomFile(const std::wstring& file, std::wstring_view section, std::wstring_view key,
                                      std::int64_t value);

// Callers drop the cache before reading a file another process may have
// changed. The library keeps no cache, so every read already sees the
// latest write; the call stays for its callers.
void FlushPropertyCache();

}  // namespace kzr::settings

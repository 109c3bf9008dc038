/*
 * Reads and writes single settings in INI files. Each get loads and parses the file anew, and each
 * set goes through Write, which locks the file, reads it, changes one key and replaces the whole
 * text. No values are kept between calls, so a get sees what the file holds at that moment. Reads
 * from a product store take the same path once PropertyStoreFile has supplied the file name.
 */
#include "kzr/base/win32_error.h"
#include "kzr/settings/ini_document.h"
#include "kzr/settings/property.h"
#include "platform/os/system_paths.h"
#include "platform/os/utf8.h"
#include "platform/registry/safe_file.h"

namespace kzr::settings {
namespace {

namespace win32 = kzr::win32;
using platform::os::PathFromWide;
using platform::os::Utf8FromWide;

constexpr mode_t kNewFileMode = 0644;

// A missing file (or folder) reads as an empty document.
std::uint32_t Load(const std::wstring& file, IniDocument& out) {
  std::string text;
  const auto error = platform::registry::ReadWholeFile(PathFromWide(file), kMaxIniFile, text);
  if (error == std::errc::no_such_file_or_directory || error == std::errc::not_a_directory) {
    out = IniDocument{};
    return win32::kSuccess;
  }
  // After any other error the document keeps its former content, so callers must go by the result.
  if (!error) out = IniDocument::Parse(text);
  return win32::FromError(error);
}

std::uint32_t Write(const std::wstring& file, std::wstring_view section, std::wstring_view key,
                    std::string_view value) {
  const auto path = PathFromWide(file);
  // A path that ends in a slash names no file to lock.
  if (!path.has_filename()) return win32::kInvalidParameter;
  platform::os::UniqueFd folder;
  // A bare name such as a.ini has no parent path, so the current folder is opened.
  if (const auto error = platform::registry::OpenFolder(path.has_parent_path() ? path.parent_path() : ".", folder)) {
    return win32::FromError(error);
  }
  platform::registry::LockedFile locked;
  if (const auto error =
          platform::registry::LockedFile::Lock(folder.get(), path.filename().string(), true, kNewFileMode, locked)) {
    return win32::FromError(error);
  }
  std::string text;
  // Read only once the lock is held: two writers that both read first would start from the same
  // old text, and the later replace would drop the other's change.
  if (const auto error = locked.Read(kMaxIniFile, text)) return win32::FromError(error);
  IniDocument document = IniDocument::Parse(text);
  // A refused change returns here, before Replace, so the file keeps its old text.
  if (const auto result = document.Set(Utf8FromWide(section), Utf8FromWide(key), value); result != win32::kSuccess) {
    return result;
  }
  return win32::FromError(locked.Replace(document.Serialize()));
}

}  // namespace

std::filesystem::path PropertyStoreFile(PropertyStore store) {
  switch (store) {
    case PropertyStore::kProductDefaults: return platform::os::SystemPaths::ProgramFolder() / "veilpath.defaults.ini";
    case PropertyStore::kUserSettings: return platform::os::SystemPaths::DataFolder() / "veilpath.ini";
  }
  // Reached for a store value that no case handles; GetProperty answers the empty path with the
  // fallback and an invalid-parameter result.
  return {};
}

std::uint32_t GetProperty(PropertyStore store, std::wstring_view section, std::wstring_view key,
                          std::wstring_view fallback, std::wstring& out) {
  const auto file = PropertyStoreFile(store);
  if (file.empty()) {
    out = fallback;
    return win32::kInvalidParameter;
  }
  return GetPropertyFromCustomFile(platform::os::WideFromUtf8(file.string()), section, key, fallback, out);
}

std::uint32_t GetPropertyFromCustomFile(const std::wstring& file, std::wstring_view section, std::wstring_view key,
                                        std::wstring_view fallback, std::wstring& out) {
  // Set first, so the caller has a usable value even when the file can't be read. A missing file
  // is no failure: Load gives an empty document and success.
  out = fallback;
  IniDocument document;
  const auto result = Load(file, document);
  if (result == win32::kSuccess) out = document.Text(section, key, fallback);
  return result;
}

std::uint32_t GetPropertyFromCustomFile(const std::wstring& file, std::wstring_view section, std::wstring_view key,
                                        std::int64_t fallback, std::int64_t& out) {
  out = fallback;
  IniDocument document;
  const auto result = Load(file, document);
  // Unlike the text form, this can also return an error from Number after the file itself was
  // read.
  return result == win32::kSuccess ? document.Number(section, key, fallback, out) : result;
}

std::uint32_t SetPropertyToCustomFile(const std::wstring& file, std::wstring_view section, std::wstring_view key,
                                      std::wstring_view value) {
  return Write(file, section, key, Utf8FromWide(value));
}

std::uint32_t SetPropertyToCustomFile(const std::wstring& file, std::wstring_view section, std::wstring_view key,
                                      std::int64_t value) {
  return Write(file, section, key, std::to_string(value));
}

// Nothing to flush, as sets have replaced the file before they return success.
void FlushPropertyCache() {}

}  // namespace kzr::settings

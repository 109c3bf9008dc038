/*
 * Maps each store call to one key file. Reads go from QueryValue through ReadKey to ParseKey
 * without a lock, while SetValue and DeleteValue pass a small change function to ChangeKey, which
 * locks, reads, changes and replaces the file. The typed getters and setters are thin layers over
 * QueryValue and SetValue. No key content is cached between calls, so a Store carries just its
 * folder and the owner rule.
 */
#include "platform/registry/store.h"

#include "platform/os/system_paths.h"
#include "platform/registry/key_file.h"
#include "platform/registry/safe_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <string>
#include <utility>

namespace platform::registry {
namespace {

constexpr mode_t kFolderMode = 0700;
constexpr mode_t kFileMode = 0600;
constexpr mode_t kSharedFolderMode = 0755;
constexpr mode_t kSharedFileMode = 0644;
// 16 << 20 is 16,777,216 bytes (16 MiB); a larger key file is refused with file_too_large.
constexpr std::size_t kMaxKeyFile = 16u << 20;

// A store whose folder is missing holds no key.
std::error_code KeyMissingWithoutFolder(std::error_code error) {
  return error == std::errc::not_a_directory ? std::make_error_code(std::errc::no_such_file_or_directory) : error;
}

std::error_code ReadKey(const std::filesystem::path& folder, FileOwner owner, std::wstring_view key, KeyContents& out) {
  std::string file_name;
  if (const auto error = KeyFileName(key, file_name)) return error;
  os::UniqueFd opened;
  if (const auto error = OpenFolder(folder, opened)) return KeyMissingWithoutFolder(error);
  std::string text;
  // No lock is needed: Replace renames a finished file over the name, so a reader opens either the
  // old content or the new one, never a mixture. A key file just created and not yet filled parses
  // as a key without values.
  if (const auto error = ReadFileAt(opened.get(), file_name, kMaxKeyFile, text, owner)) return error;
  return ParseKey(text, out);
}

// Runs `change` on the key's values under the key file's lock and writes the
// result back when `change` succeeds.
template <typename Change>
std::error_code ChangeKey(const std::filesystem::path& folder, FileOwner owner, std::wstring_view key, bool create,
                          Change change) {
  std::string file_name;
  // The key path is checked before the folder is touched, so a bad path creates nothing.
  if (const auto error = KeyFileName(key, file_name)) return error;
  os::UniqueFd opened;
  const auto opened_error = create ? OpenOrCreateFolder(folder, kFolderMode, opened) : OpenFolder(folder, opened);
  if (opened_error) return KeyMissingWithoutFolder(opened_error);
  // Declared after `opened` so that it is destroyed first: LockedFile uses that folder descriptor
  // without owning it.
  LockedFile locked;
  if (const auto error = LockedFile::Lock(opened.get(), file_name, create, kFileMode, locked, owner)) return error;
  std::string text;
  KeyContents contents;
  if (const auto error = locked.Read(kMaxKeyFile, text)) return error;
  if (const auto error = ParseKey(text, contents)) return error;
  // A file just created is empty and names no key, so the caller's spelling is recorded. Later
  // writers keep it: after "Software\A", a write to "SOFTWARE\a" reaches the same file and leaves
  // the first spelling.
  if (contents.key.empty()) contents.key = key;
  // A failed change returns before Replace, so deleting a value that does not exist leaves the
  // file unwritten.
  if (const auto error = change(contents)) return error;
  return locked.Replace(SerializeKey(contents));
}

// A lookup error returns before `read` runs, so `out` is untouched for a missing key or value; a
// wrong type is reported by `read` itself.
template <typename Number, typename Reader>
std::error_code GetTyped(const Store& store, std::wstring_view key, std::wstring_view name, Number& out, Reader read) {
  Value value;
  if (const auto error = store.QueryValue(key, name, value)) return error;
  return read(value, out);
}

}  // namespace

Store::Store() : Store(platform::os::SystemPaths::RegistryFolder()) {}

Store::Store(std::filesystem::path folder) : folder_(std::move(folder)) {}

Store::Store(std::filesystem::path folder, FileOwner owner) : folder_(std::move(folder)), owner_(owner) {}

std::error_code Store::QueryValue(std::wstring_view key, std::wstring_view name, Value& out) const {
  KeyContents contents;
  if (const auto error = ReadKey(folder_, owner_, key, contents)) return error;
  const NamedValue* found = contents.Find(name);
  if (found == nullptr) return std::make_error_code(std::errc::no_such_file_or_directory);
  out = found->value;
  return {};
}

std::error_code Store::SetValue(std::wstring_view key, std::wstring_view name, const Value& value) const {
  return ChangeKey(folder_, owner_, key, true, [&](KeyContents& contents) {
    contents.Set(name, value);
    return std::error_code();
  });
}

// Removing the last value leaves the key's file in place, so the key goes on existing without
// values.
std::error_code Store::DeleteValue(std::wstring_view key, std::wstring_view name) const {
  return ChangeKey(folder_, owner_, key, false, [&](KeyContents& contents) {
    return contents.Erase(name) ? std::error_code() : std::make_error_code(std::errc::no_such_file_or_directory);
  });
}

std::error_code Store::ShareKeyForReading(std::wstring_view key) const {
  std::string file_name;
  if (const auto error = KeyFileName(key, file_name)) return error;
  os::UniqueFd opened;
  if (const auto error = OpenOrCreateFolder(folder_, kFolderMode, opened)) return error;
  LockedFile locked;
  auto error = LockedFile::Lock(opened.get(), file_name, true, kSharedFileMode, locked);
  // Needed for a key file that already existed, whose mode Lock does not change. It runs under the
  // lock because a writer's Replace gives the new file the mode it saw when it locked, which could
  // undo a change made in between.
  if (!error) error = locked.SetMode(kSharedFileMode);
  // The folder is opened to others last, once the key file has its shared mode; if an earlier step
  // fails, the folder keeps its mode.
  if (!error && ::fchmod(opened.get(), kSharedFolderMode) != 0) error = FileError(errno);
  return error;
}

std::error_code Store::GetText(std::wstring_view key, std::wstring_view name, std::wstring& out) const {
  return GetTyped(*this, key, name, out, ReadText);
}

std::error_code Store::GetDword(std::wstring_view key, std::wstring_view name, std::uint32_t& out) const {
  return GetTyped(*this, key, name, out, ReadDword);
}

std::error_code Store::GetQword(std::wstring_view key, std::wstring_view name, std::uint64_t& out) const {
  return GetTyped(*this, key, name, out, ReadQword);
}

// Each setter is a full locked rewrite of the key file, so two calls in a row are two separate
// changes and a reader may see the first without the second.
std::error_code Store::SetText(std::wstring_view key, std::wstring_view name, std::wstring_view text) const {
  return SetValue(key, name, MakeText(text));
}

std::error_code Store::SetDword(std::wstring_view key, std::wstring_view name, std::uint32_t number) const {
  return SetValue(key, name, MakeDword(number));
}

std::error_code Store::SetQword(std::wstring_view key, std::wstring_view name, std::uint64_t number) const {
  return SetValue(key, name, MakeQword(number));
}

}  // namespace platform::registry

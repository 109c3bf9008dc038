#include "platform/registry/store.h"

#include "platform/os/last_error.h"
#include "platform/os/system_paths.h"
#include "platform/registry/key_file.h"
#include "platform/registry/safe_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <string>
#include <utility>

namespace platform::registry {
namespace {

namespace win32 = platform::os::win32;

constexpr mode_t kFolderMode = 0700;
constexpr mode_t kFileMode = 0600;
constexpr mode_t kSharedFolderMode = 0755;
constexpr mode_t kSharedFileMode = 0644;
constexpr std::size_t kMaxKeyFile = 16u << 20;

std::uint32_t ReadKey(const std::filesystem::path& folder, std::wstring_view key, KeyContents& out) {
  std::string file_name;
  if (const auto result = KeyFileName(key, file_name); result != win32::kSuccess) return result;
  FileDescriptor opened;
  if (const auto result = OpenFolder(folder, opened); result != win32::kSuccess) {
    return result == win32::kPathNotFound ? win32::kFileNotFound : result;
  }
  std::string text;
  if (const auto result = ReadFileAt(opened.get(), file_name, kMaxKeyFile, text); result != win32::kSuccess) {
    return result;
  }
  return ParseKey(text, out);
}

// Runs `change` on the key's values under the key file's lock and writes the
// result back when `change` returns 0.
template <typename Change>
std::uint32_t ChangeKey(const std::filesystem::path& folder, std::wstring_view key, bool create, Change change) {
  std::string file_name;
  if (const auto result = KeyFileName(key, file_name); result != win32::kSuccess) return result;
  FileDescriptor opened;
  auto result = create ? OpenOrCreateFolder(folder, kFolderMode, opened) : OpenFolder(folder, opened);
  if (result != win32::kSuccess) return result == win32::kPathNotFound ? win32::kFileNotFound : result;
  LockedFile locked;
  if (result = LockedFile::Lock(opened.get(), file_name, create, kFileMode, locked); result != win32::kSuccess) {
    return result;
  }
  std::string text;
  KeyContents contents;
  if (result = locked.Read(kMaxKeyFile, text); result != win32::kSuccess) return result;
  if (result = ParseKey(text, contents); result != win32::kSuccess) return result;
  if (contents.key.empty()) contents.key = key;
  if (result = change(contents); result != win32::kSuccess) return result;
  return locked.Replace(SerializeKey(contents));
}

template <typename Number, typename Reader>
std::uint32_t GetTyped(const Store& store, std::wstring_view key, std::wstring_view name, Number& out, Reader read) {
  Value value;
  if (const auto result = store.QueryValue(key, name, value); result != win32::kSuccess) return result;
  return read(value, out);
}

}  // namespace

Store::Store() : Store(platform::os::SystemPaths::RegistryFolder()) {}

Store::Store(std::filesystem::path folder) : folder_(std::move(folder)) {}

std::uint32_t Store::QueryValue(std::wstring_view key, std::wstring_view name, Value& out) const {
  KeyContents contents;
  if (const auto result = ReadKey(folder_, key, contents); result != win32::kSuccess) return result;
  const NamedValue* found = contents.Find(name);
  if (found == nullptr) return win32::kFileNotFound;
  out = found->value;
  return win32::kSuccess;
}

std::uint32_t Store::SetValue(std::wstring_view key, std::wstring_view name, const Value& value) const {
  return ChangeKey(folder_, key, true, [&](KeyContents& contents) {
    contents.Set(name, value);
    return win32::kSuccess;
  });
}

std::uint32_t Store::DeleteValue(std::wstring_view key, std::wstring_view name) const {
  return ChangeKey(folder_, key, false, [&](KeyContents& contents) {
    return contents.Erase(name) ? win32::kSuccess : win32::kFileNotFound;
  });
}

std::uint32_t Store::ShareKeyForReading(std::wstring_view key) const {
  std::string file_name;
  if (const auto result = KeyFileName(key, file_name); result != win32::kSuccess) return result;
  FileDescriptor opened;
  if (const auto result = OpenOrCreateFolder(folder_, kFolderMode, opened); result != win32::kSuccess) return result;
  LockedFile locked;
  auto result = LockedFile::Lock(opened.get(), file_name, true, kSharedFileMode, locked);
  if (result == win32::kSuccess) result = locked.SetMode(kSharedFileMode);
  if (result == win32::kSuccess && ::fchmod(opened.get(), kSharedFolderMode) != 0) {
    result = FileErrorFromErrno(errno);
  }
  return result;
}

std::uint32_t Store::GetText(std::wstring_view key, std::wstring_view name, std::wstring& out) const {
  return GetTyped(*this, key, name, out, ReadText);
}

std::uint32_t Store::GetDword(std::wstring_view key, std::wstring_view name, std::uint32_t& out) const {
  return GetTyped(*this, key, name, out, ReadDword);
}

std::uint32_t Store::GetQword(std::wstring_view key, std::wstring_view name, std::uint64_t& out) const {
  return GetTyped(*this, key, name, out, ReadQword);
}

std::uint32_t Store::SetText(std::wstring_view key, std::wstring_view name, std::wstring_view text) const {
  return SetValue(key, name, MakeText(text));
}

std::uint32_t Store::SetDword(std::wstring_view key, std::wstring_view name, std::uint32_t number) const {
  return SetValue(key, name, MakeDword(number));
}

std::uint32_t Store::SetQword(std::wstring_view key, std::wstring_view name, std::uint64_t number) const {
  return SetValue(key, name, MakeQword(number));
}

}  // namespace platform::registry

/*
 * Builds the paths of the two settings files from the DataFolder registry value and reads or
 * writes the files through the settings library. Every path passes through FileInDataFolder, which
 * refuses an unusable folder before any file is touched. The folder is looked up again on each
 * call, so no path is kept between calls.
 */
#include "service/host/environment/host_paths.h"

#include "kzr/base/win32_error.h"

#include <utility>

namespace Veilpath {
namespace {

namespace win32 = kzr::win32;

}  // namespace

HostPaths::HostPaths(kzr::settings::RegistryProperties properties, kzr::settings::SignedCustomFile::Verifier verifier)
    : properties_(std::move(properties)), verifier_(std::move(verifier)) {}

std::wstring HostPaths::GetDataFolder() const {
  std::wstring folder;
  properties_.Get(PropertyUri::kDataFolder, folder);
  // FileInDataFolder joins without a separator, so "/data" must become "/data/". An empty value
  // stays empty; a slash added to it would name the root folder.
  if (!folder.empty() && folder.back() != L'/') folder.push_back(L'/');
  return folder;
}

std::uint32_t HostPaths::FileInDataFolder(std::wstring_view name, std::wstring& path) const {
  const std::wstring folder = GetDataFolder();
  // The empty test comes first because front() needs at least one character. On failure the
  // caller's path is left unchanged.
  if (folder.empty() || folder.front() != L'/') return win32::kPathNotFound;
  path = folder + std::wstring(name);
  return win32::kSuccess;
}

std::uint32_t HostPaths::GetUserIniPath(std::wstring& path) const { return FileInDataFolder(kUserIniFileName, path); }

std::uint32_t HostPaths::GetSignedConfigPath(std::wstring& path) const {
  // The path is set before the file is loaded, so the caller has it even when the check fails; the
  // loaded content is discarded.
  if (const auto result = FileInDataFolder(kSignedConfigFileName, path); result != win32::kSuccess) return result;
  kzr::settings::SignedCustomFile loaded;
  return LoadSignedConfig(loaded);
}

std::uint32_t HostPaths::LoadSignedConfig(kzr::settings::SignedCustomFile& out) const {
  std::wstring path;
  if (const auto result = FileInDataFolder(kSignedConfigFileName, path); result != win32::kSuccess) return result;
  kzr::settings::FlushPropertyCache();
  const auto result = verifier_ ? kzr::settings::SignedCustomFile::Load(path, verifier_, out)
                                : kzr::settings::SignedCustomFile::Load(path, out);
  // Load's own error is replaced by one code, so callers cannot tell a missing file from a
  // rejected one.
  return result == win32::kSuccess ? result : kzr::settings::kFileInvalid;
}

bool HostPaths::WriteUserIniValue(std::wstring_view section, std::wstring_view key, std::wstring_view value) const {
  return WriteUserIni(section, key, value) == win32::kSuccess;
}

std::uint32_t HostPaths::WriteUserIni(std::wstring_view section, std::wstring_view key, std::wstring_view value) const {
  std::wstring path;
  if (const auto result = GetUserIniPath(path); result != win32::kSuccess) return result;
  return kzr::settings::SetPropertyToCustomFile(path, section, key, value);
}

std::uint32_t HostPaths::WriteUserIni(std::wstring_view section, std::wstring_view key, std::int64_t value) const {
  std::wstring path;
  if (const auto result = GetUserIniPath(path); result != win32::kSuccess) return result;
  return kzr::settings::SetPropertyToCustomFile(path, section, key, value);
}

}  // namespace Veilpath

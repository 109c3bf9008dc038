/*
 * Builds the engine's folder paths. getVeilpathDir gets a base folder from the environment, Under
 * appends a relative part to it, and the public functions choose both; DriverFolder also adds the
 * part GetDriverSubfolder derives from the system's flags.
 */
#include "service/engine/setup/setup_folders.h"

#include "kzr/base/win32_error.h"
#include "service/engine/common/os_version.h"
#include "service/engine/common/vpn_exception.h"
#include "service/engine/core/environment.h"

namespace Veilpath {

void getVeilpathDir(const std::wstring& name, std::wstring& path) {
  const auto environment = Environment();
  // Stays the result when there is no environment to ask.
  std::uint32_t result = kzr::win32::kInvalidHandle;
  std::wstring folder;
  if (environment) result = environment->GetFolder(name, folder);
  // An empty folder counts as a failure even when the call succeeded; back() below needs at least
  // one character.
  if (result == 0 && folder.empty()) result = kzr::win32::kPathNotFound;
  if (result != 0) throw VpnException(static_cast<std::int32_t>(result), L"getVeilpathDir returned error: ");
  if (folder.back() != L'/') folder.push_back(L'/');
  path = std::move(folder);
}

bool GetDriverSubfolder(std::wstring& subfolder) {
  const OsFlags flags = GetOsFlags();
  if (!flags.valid) return false;
  subfolder = flags.IsWow64 ? L"win64/" : L"win32/";
  // With IsWow64 set and neither IsXp nor IsVista, the result is "win64/ndis6/".
  subfolder += (flags.IsXp || flags.IsVista) ? L"ndis5/" : L"ndis6/";
  return true;
}

namespace {

std::wstring Under(std::wstring_view folder_name, std::wstring_view relative) {
  std::wstring folder;
  getVeilpathDir(std::wstring(folder_name), folder);
  return folder + std::wstring(relative);
}

}  // namespace

std::wstring OpenVpnFolder() { return Under(kProgramFolderName, kOpenVpnSubfolder); }

std::wstring DriverFolder() {
  std::wstring subfolder;
  if (!GetDriverSubfolder(subfolder)) {
    throw VpnException(static_cast<std::int32_t>(kzr::win32::GetLastError()), L"Cannot get DriverDir: ");
  }
  return Under(kProgramFolderName, kDriverSubfolderRoot) + subfolder;
}

std::wstring ConnectionFilesFolder() { return Under(kDataFolderName, kConnectionFilesSubfolder); }

}  // namespace Veilpath

/*
 * Decides whether an install is complete by listing a folder and striking each entry off a list of
 * wanted names; what is left over is missing. FindMissingFiles does the listing and throws when
 * the folder cannot be opened. AllPresent turns both a leftover name and that throw into false,
 * and the public checks feed it their folders and names.
 */
#include "service/engine/setup/install_check.h"

#include "kzr/base/win32_error.h"
#include "platform/os/utf8.h"
#include "service/engine/common/os_version.h"
#include "service/engine/common/vpn_exception.h"
#include "service/engine/setup/connection_files.h"
#include "service/engine/setup/setup_folders.h"

#include <algorithm>
#include <cerrno>
#include <cwctype>
#include <filesystem>
#include <system_error>

namespace Veilpath {
namespace {

// Lengths count too, since the ranges are compared whole: "Auth" equals "auth" but not "auth2".
bool SameNameNoCase(std::wstring_view a, std::wstring_view b) {
  return std::ranges::equal(a, b, [](wchar_t x, wchar_t y) {
    return std::towlower(static_cast<wint_t>(x)) == std::towlower(static_cast<wint_t>(y));
  });
}

template <std::size_t N>
std::vector<std::wstring> Names(const std::array<std::wstring_view, N>& names) {
  return {names.begin(), names.end()};
}

// Raises the given text when names are missing; false on any raised failure.
bool AllPresent(const std::wstring& folder, std::vector<std::wstring> names, const wchar_t* missing_text) {
  try {
    // Thrown only to be caught a few lines below, because raising it is what logs the text.
    if (FindMissingFiles(folder + L"*", std::move(names))) throw VpnException(0, missing_text);
    return true;
  } catch (const VpnException&) {
    return false;  // logged when raised
  }
}

}  // namespace

bool FindMissingFiles(const std::wstring& pattern, std::vector<std::wstring> names) {
  const std::wstring folder = pattern.substr(0, pattern.empty() ? 0 : pattern.size() - 1);
  std::error_code error;
  std::filesystem::directory_iterator entries(platform::os::PathFromWide(folder), error);
  if (error) {
    if (error.value() == ENOENT || error.value() == ENOTDIR) {
      const std::wstring shown = pattern.substr(0, pattern.size() >= 2 ? pattern.size() - 2 : 0);
      throw VpnException(0, L"Veilpath directory (" + shown + L") is missing");
    }
    throw VpnException(static_cast<std::int32_t>(kzr::win32::FromError(error)), L"FindFirstFile returned error: ");
  }
  // Stops early once no name is left. An error while advancing turns the iterator into the end
  // one, so names not met by then count as missing.
  for (; !names.empty() && entries != std::filesystem::directory_iterator(); entries.increment(error)) {
    const std::wstring name = platform::os::WideFromUtf8(entries->path().filename().string());
    if (name.starts_with(L'.')) continue;
    const auto found =
        std::ranges::find_if(names, [&](const std::wstring& wanted) { return SameNameNoCase(wanted, name); });
    if (found != names.end()) names.erase(found);
  }
  return !names.empty();
}

bool CheckInstallFiles() {
  if (!GetOsFlags().valid) return false;
  try {
    // The driver folder is only looked at when the first folder is complete.
    return AllPresent(OpenVpnFolder(), Names(kOpenVpnFiles), L"missing file in Veilpath lib directory") &&
           AllPresent(DriverFolder(), Names(kDriverFiles), L"missing file in Veilpath driver directory");
  } catch (const VpnException&) {
    // AllPresent handles its own VpnException, so this one comes from working out its arguments,
    // such as the folder path.
    return false;
  }
}

bool ConfigFilesPresent() {
  try {
    return AllPresent(ConnectionFilesFolder(), {std::wstring(kDynamicConfigFile), std::wstring(kIpApiConfigFile)},
                      L"missing openvpn config file");
  } catch (const VpnException&) {
    return false;
  }
}

bool CredentialFilesPresent() {
  // A set whose writer died half-way is finished (or was never begun) first.
  RecoverConnectionFiles();
  try {
    return AllPresent(ConnectionFilesFolder(), Names(kCredentialFiles), L"missing credentials files");
  } catch (const VpnException&) {
    return false;
  }
}

}  // namespace Veilpath

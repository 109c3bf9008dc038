/*
 * Writes, removes and recovers the files OpenVPN connects with. Both writers prepare their
 * contents in memory, open the private folder and hand the whole set to ReplaceFileSet. Failures
 * travel as VpnException up to the writer, which turns them into its return code. Removal and
 * recovery open the folder by another route that gives an empty handle instead, so without a
 * folder they do nothing.
 */
#include "service/engine/setup/connection_files.h"

#include "kzr/base/win32_error.h"
#include "platform/os/utf8.h"
#include "service/engine/common/log_line.h"
#include "service/engine/common/vpn_exception.h"
#include "service/engine/core/result_codes.h"
#include "service/engine/setup/install_check.h"
#include "service/engine/setup/openvpn_config_policy.h"
#include "service/engine/setup/private_file_set.h"
#include "service/engine/setup/setup_folders.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>

namespace Veilpath {
namespace {

// The configuration may carry inline keys (tls-auth, tls-crypt), and the
// credential files the password and the private key: readable by the
// service's user only, also in a folder that others may list.
constexpr mode_t kConnectionFileMode = 0600;

void OpenConnectionFilesFolder(platform::os::UniqueFd& folder, const wchar_t* create_text) {
  const std::wstring path = ConnectionFilesFolder();
  if (const auto result = OpenPrivateFolder(platform::os::PathFromWide(path), folder); result != 0) {
    throw VpnException(static_cast<std::int32_t>(result), create_text);
  }
}

// Code 0 means success and returns quietly. Otherwise the text tells a failed write from a failure
// at another step, for which the caller supplies the wording.
void RaiseFileSetFailure(const FileSetFailure& failure, const wchar_t* create_text) {
  if (failure.code == 0) return;
  throw VpnException(static_cast<std::int32_t>(failure.code),
                     failure.while_writing ? L"WriteFile failed: " : create_text);
}

platform::os::UniqueFd OpenExistingConnectionFilesFolder() {
  try {
    const auto path = platform::os::PathFromWide(ConnectionFilesFolder());
    // O_DIRECTORY and O_NOFOLLOW make the open fail when the last path component is a plain file
    // or a symbolic link, so the callers do not work in a folder reached through such a link.
    return platform::os::UniqueFd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  } catch (const VpnException&) {
    return {};
  }
}

}  // namespace

void RemoveCredentialFiles() {
  const auto folder = OpenExistingConnectionFilesFolder();
  if (!folder) return;
  // The results are ignored, so a file that is already gone does not keep the others from being
  // removed. The names come from kCredentialFiles, while EditOpenVpnConnectionFiles spells them
  // out; a rename has to be made in both places.
  for (const auto name : kCredentialFiles) ::unlinkat(folder.get(), platform::os::Utf8FromWide(name).c_str(), 0);
  LogText(L"credentials files removed");
}

void RecoverConnectionFiles() {
  if (const auto folder = OpenExistingConnectionFilesFolder()) RecoverFileSet(folder.get());
}

// Adds nothing after the password: "bob" and "x" give the six bytes of "bob\r\nx".
std::string AuthFileBytes(std::string_view user_name, std::string_view password) {
  std::string bytes(user_name);
  bytes += "\r\n";
  bytes += password;
  return bytes;
}

std::uint32_t createOpenVpnConfigFile(std::string_view bytes, VpnConnectionMethod kind) {
  static constexpr wchar_t kCreateText[] = L"CreateFile openvpn config file returned: ";
  try {
    if (bytes.empty()) {
      throw VpnException(static_cast<std::int32_t>(ResultCode::kAnswerEmpty),
                         L"createOpenVpnConfigFile: parameters.size() returned: ");
    }
    std::wstring_view name;
    switch (kind) {
      case VpnConnectionMethod::MethodAdaptive: name = kAdaptiveConfigFile; break;
      case VpnConnectionMethod::MethodIpHelperApi: name = kIpApiConfigFile; break;
      case VpnConnectionMethod::MethodDynamic: name = kDynamicConfigFile; break;
      default:
        throw VpnException(static_cast<std::int32_t>(kzr::win32::kInvalidParameter),
                           L"createOpenVpnConfigFile: unknown file kind: ");
    }
    // OpenVPN reads the engine's own form of what the back end sent, and only that.
    const CheckedOpenVpnConfig checked = CheckOpenVpnConfig(bytes);
    // The check comes before the folder is opened, so a refused configuration does not reach
    // ReplaceFileSet. The name is chosen earlier because the refusal text includes it.
    if (checked.refusal) {
      throw VpnException(static_cast<std::int32_t>(kzr::win32::kInvalidData),
                         OpenVpnConfigRefusalText(name, *checked.refusal));
    }
    platform::os::UniqueFd folder;
    OpenConnectionFilesFolder(folder, kCreateText);
    const std::array<NamedContent, 1> file{{{platform::os::Utf8FromWide(name), checked.text}}};
    RaiseFileSetFailure(ReplaceFileSet(folder.get(), file, kConnectionFileMode), kCreateText);
    return 0;
  } catch (const VpnException& failure) {
    // Only VpnException becomes a return code here; an exception of another type passes on to the
    // caller.
    return static_cast<std::uint32_t>(failure.Code);
  }
}

std::uint32_t EditOpenVpnConnectionFiles(const OpenVpnCredentials& credentials, std::mutex& credentials_mutex) {
  static constexpr std::array<const wchar_t*, 5> kCreateTexts = {
      L"CreateFile openvpn user auth. file returned: ",
      L"CreateFile openvpn certificate authority .pem file returned: ",
      L"CreateFile openvpn client certificate .pem file returned: ",
      L"CreateFile openvpn client private key .pem file returned: ",
      L"CreateFile cipher file returned: ",
  };
  LogText(L"EditOpenVpnConnectionFiles called.");
  try {
    // Held until the function returns, so the five files come from one consistent set of
    // credentials. Other users of the mutex wait for the disk work too, and the caller must not
    // hold it already, since std::mutex is not recursive.
    const std::lock_guard lock(credentials_mutex);
    const std::string auth = AuthFileBytes(credentials.UserName, credentials.Password);
    const std::array<NamedContent, 5> files{{
        {"auth", auth},
        {"ca.crt.pem", credentials.CaCertificate},
        {"crt.pem", credentials.Certificate},
        {"prv.pem", credentials.PrivateKey},
        {"ciph", credentials.Cipher},
    }};
    platform::os::UniqueFd folder;
    OpenConnectionFilesFolder(folder, kCreateTexts[0]);
    const FileSetFailure failure = ReplaceFileSet(folder.get(), files, kConnectionFileMode);
    // The index picks the text of the file that failed, so kCreateTexts and files must keep the
    // same order: index 3 is prv.pem and the private key text. It is used before the code is
    // tested, so it must be below 5 on success as well.
    RaiseFileSetFailure(failure, kCreateTexts[failure.index]);
    return 0;
  } catch (const VpnException& failure) {
    return static_cast<std::uint32_t>(failure.Code);
  }
}

}  // namespace Veilpath

/*
 * Relaxes the machine's driver trust for one installation and puts it back afterwards. The system
 * version decides the means: before major version 6 the signing policy is changed, from 6 on a
 * certificate is added to the trusted publishers once its signature has been verified. Each change
 * is noted in the guard only after it succeeded, and ResumeStandardDriverInstallPolicy undoes just
 * what the guard holds. Both calls therefore need the same guard and the same trust settings.
 */
#include "service/engine/setup/driver_install_policy.h"

#include "kzr/base/signature.h"
#include "kzr/base/win32_error.h"
#include "platform/os/utf8.h"
#include "platform/registry/safe_file.h"
#include "service/engine/common/log_line.h"
#include "service/engine/common/os_version.h"
#include "service/engine/common/vpn_exception.h"
#include "service/engine/setup/setup_folders.h"
#include "service/engine/setup/setup_helpers.h"

#include <cwchar>

namespace Veilpath {
namespace {

namespace win32 = kzr::win32;

constexpr std::uint32_t kErrorFileTooLarge = 223;
// CRYPT_E_ASN1_BADTAG: the bytes are no certificate.
constexpr std::uint32_t kBadCertificateEncoding = 0x8009310Bu;
constexpr wchar_t kPublicKeyFile[] = L"keys/veilpath-sign.pub";

// Upper-case digits without a prefix, which the callers write themselves. A 32-bit value takes at
// most 8 digits, so 16 characters are enough.
std::wstring Hex(std::uint32_t value) {
  wchar_t text[16] = {};
  std::swprintf(text, std::size(text), L"%X", value);
  return text;
}

// The system's number for a failure of the machine's trust settings.
std::uint32_t Win32Of(std::error_code error) {
  // A bad encoding gets its own number before the general conversion sees it, so that a log reader
  // can tell a malformed certificate from a file or access error.
  if (error == platform::trust::TrustError::kBadEncoding) return kBadCertificateEncoding;
  return win32::FromError(error);
}

// An unknown version gives false here, so callers that must tell it from a newer system have to
// test the optional too.
bool BeforeVista(const std::optional<OsVersion>& version) { return version && version->MajorVersion < 6; }

bool ChangeSigningPolicy(DriverInstallPolicyGuard& guard, platform::trust::DriverSigningPolicy& policy) {
  std::uint32_t previous = 0;
  if (const auto error = policy.Read(previous)) {
    LogText(L"Unable to read the driver signing policy, error 0x" + Hex(Win32Of(error)));
    return false;
  }
  LogText(L"Driver signing policy was " + std::to_wstring(previous));
  if (const auto error = policy.Write(kDriverSigningIgnore)) {
    LogText(L"Unable to write the driver signing policy, error 0x" + Hex(Win32Of(error)));
    return false;
  }
  // Saved only after the write succeeded; otherwise the resume step would write back a policy that
  // was not changed.
  guard.SavedPolicy = previous;
  LogText(L"Driver signing policy set to " + std::to_wstring(kDriverSigningIgnore));
  return true;
}

bool SignatureIsValid(const std::wstring& program_folder, const std::wstring& path,
                      const std::vector<std::byte>& encoded) {
  // The public key is read from the program folder on each call. When it cannot be loaded the
  // verifier is empty and the signature counts as invalid.
  const auto verifier =
      kzr::base::SignatureVerifier::FromPublicKeyFile(platform::os::PathFromWide(program_folder + kPublicKeyFile));
  const std::span bytes(reinterpret_cast<const std::uint8_t*>(encoded.data()), encoded.size());
  return verifier && verifier->VerifyDetached(bytes, platform::os::PathFromWide(path));
}

}  // namespace

// Each call builds new store and policy objects, so InstallDriver takes one pair and uses it for
// both the change and its undoing.
DriverTrust MachineDriverTrust() {
  return {std::make_shared<platform::trust::FileCertificateStore>(
              platform::trust::FileCertificateStore::SystemStoreFolder("TrustedPublisher")),
          std::make_shared<platform::trust::StoredDriverSigningPolicy>()};
}

bool AllowQuorvSignedDriverInstallPolicy(DriverInstallPolicyGuard& guard, const DriverTrust& trust) {
  LogText(L"Entering AllowQuorvSignedDriverInstallPolicy");
  const auto version = ReadOsVersion();
  if (!BeforeVista(version)) {
    LogText(L"Driver signing policy is not changed on Windows Vista and later");
  } else if (!ChangeSigningPolicy(guard, *trust.SigningPolicy)) {
    LogText(L"FAILED to set new driver singing policy!");
    return false;
  }
  // Major version 5 is finished once the policy is changed, and an unknown version returns true
  // with nothing changed. Version 6 and later go on to the certificate.
  if (!version || BeforeVista(version)) return true;
  try {
    std::wstring program_folder;
    getVeilpathDir(std::wstring(kProgramFolderName), program_folder);
    const std::wstring path = program_folder + std::wstring(kCertificateFile);
    std::vector<std::byte> encoded;
    // The bytes that were checked are the bytes that are added.
    if (ReadCertificateFile(path, encoded) != 0) return false;
    // Must come before AddCertificateToStore: a certificate that fails the check must not become a
    // trusted publisher, not even for a short time.
    if (!SignatureIsValid(program_folder, path, encoded)) {
      LogText(L"Error: The DSA verification of file 'quorv.der' failed!");
      return false;
    }
    platform::trust::CertificateContext context;
    if (AddCertificateToStore(encoded, *trust.TrustedPublishers, context) != 0) return false;
    // When an equal certificate was already in the store, added is false and the guard stays
    // empty, so the resume step leaves that certificate alone.
    if (context.added) guard.AddedCertificate = context;
    return true;
  } catch (const VpnException&) {
    return false;
  }
}

// Does nothing with an empty guard, so it can also be called after a failed or partial change. The
// two parts are independent: a policy that cannot be restored does not stop the certificate's
// removal.
void ResumeStandardDriverInstallPolicy(DriverInstallPolicyGuard& guard, const DriverTrust& trust) {
  LogText(L"Entering ResumeStandardDriverInstallPolicy");
  if (guard.SavedPolicy) {
    if (const auto error = trust.SigningPolicy->Write(*guard.SavedPolicy)) {
      LogText(L"Unable to restore the driver signing policy, error 0x" + Hex(Win32Of(error)));
    } else {
      LogText(L"Driver signing policy restored to " + std::to_wstring(*guard.SavedPolicy));
    }
    // Cleared whether or not the write succeeded, so a second call with this guard does not write
    // the policy again.
    guard.SavedPolicy.reset();
  }
  if (guard.AddedCertificate) {
    if (const auto error = trust.TrustedPublishers->Delete(*guard.AddedCertificate)) {
      LogText(L"Debug: Unable to delete Quorv certificate from the store with error 0x" + Hex(Win32Of(error)));
    }
    guard.AddedCertificate.reset();
  }
}

// The output vector is replaced only on success; on failure it keeps what the caller had in it.
std::uint32_t ReadCertificateFile(const std::wstring& path, std::vector<std::byte>& encoded) {
  std::string content;
  const auto error =
      platform::registry::ReadWholeFile(platform::os::PathFromWide(path), kCertificateFileLimit, content);
  if (error == std::errc::file_too_large) {
    // Too large: a failure, never a success with nothing added.
    LogText(L"Error: The certificate file length is too big or it could not be determined. Failed with error 0x" +
            Hex(kErrorFileTooLarge));
    // A file of 20000 bytes, above the limit of 16384, ends here with 223, logged as 0xDF.
    return kErrorFileTooLarge;
  }
  if (error) {
    const std::uint32_t result = Win32Of(error);
    LogText(L"Error: Unable to open file '" + path + L"' with error 0x" + Hex(result));
    return result;
  }
  const auto* bytes = reinterpret_cast<const std::byte*>(content.data());
  encoded.assign(bytes, bytes + content.size());
  return 0;
}

// The caller has to look at context.added as well as the result, because 0 covers both a newly
// added certificate and one that was present.
std::uint32_t AddCertificateToStore(const std::vector<std::byte>& encoded, platform::trust::CertificateStore& store,
                                    platform::trust::CertificateContext& context) {
  const std::uint32_t result = Win32Of(store.Add(encoded, context));
  if (result != 0) LogText(L"Error: Unable to add the certificate to the store with error 0x" + Hex(result));
  return result;
}

}  // namespace Veilpath

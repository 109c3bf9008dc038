#pragma once

#include "platform/trust/certificate_store.h"
#include "platform/trust/driver_signing_policy.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// Letting the product's signed driver install without a prompt, only for the
// time of the installation.
namespace Veilpath {

// The machine's trust settings the installation changes.
struct DriverTrust {
  std::shared_ptr<platform::trust::CertificateStore> TrustedPublishers;
  std::shared_ptr<platform::trust::DriverSigningPolicy> SigningPolicy;
};

// The "TrustedPublisher" store and the stored signing policy of this machine.
DriverTrust MachineDriverTrust();

// What AllowQuorvSignedDriverInstallPolicy changed, so that it can be undone.
struct DriverInstallPolicyGuard {
  std::optional<std::uint32_t> SavedPolicy;
  // Only a certificate this installation added: one that was trusted before
  // stays trusted afterwards.
  std::optional<platform::trust::CertificateContext> AddedCertificate;
};

// The policy value under which unsigned drivers install without a prompt.
inline constexpr std::uint32_t kDriverSigningIgnore = 0;
// Largest certificate file accepted.
inline constexpr std::size_t kCertificateFileLimit = 16384;

bool AllowQuorvSignedDriverInstallPolicy(DriverInstallPolicyGuard& guard, const DriverTrust& trust);
void ResumeStandardDriverInstallPolicy(DriverInstallPolicyGuard& guard, const DriverTrust& trust);

// Reads a certificate file of at most kCertificateFileLimit bytes. 0 or a Win32 number (logged).
std::uint32_t ReadCertificateFile(const std::wstring& path, std::vector<std::byte>& encoded);

// Adds the encoded certificate to the store, or uses an equal one present. 0 or a Win32 number (logged).
std::uint32_t AddCertificateToStore(const std::vector<std::byte>& encoded, platform::trust::CertificateStore& store,
                                    platform::trust::CertificateContext& context);

}  // namespace Veilpath

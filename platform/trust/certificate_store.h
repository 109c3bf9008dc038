#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

// The machine's certificate stores ("TrustedPublisher"). Linux has no such
// store for driver publishers; this one keeps the certificates as files so
// that what is added and removed can be seen, and nothing else reads them.
namespace platform::trust {

// Result of adding an encoded certificate that is no valid X.509 DER.
inline constexpr std::uint32_t kBadCertificateEncoding = 0x8009310Bu;

struct CertificateContext {
  std::string thumbprint;  // SHA-1 of the encoding, lower-case hexadecimal
  // False when an equal certificate was in the store already and was used.
  bool added = false;
};

class CertificateStore {
 public:
  virtual ~CertificateStore() = default;

  // Adds the certificate, or uses an equal one already present. 0 or a Win32 number.
  virtual std::uint32_t Add(std::span<const std::byte> encoded, CertificateContext& out) = 0;
  // 0, or 2 when the certificate is not in the store.
  virtual std::uint32_t Delete(const CertificateContext& context) = 0;
  virtual bool Contains(std::span<const std::byte> encoded) const = 0;
};

// One file "<thumbprint>.der" per certificate in a folder only root enters.
class FileCertificateStore final : public CertificateStore {
 public:
  explicit FileCertificateStore(std::filesystem::path folder);
  // The folder of a named system store: registry folder + "certificates/" + name.
  static std::filesystem::path SystemStoreFolder(std::string_view store_name);

  std::uint32_t Add(std::span<const std::byte> encoded, CertificateContext& out) override;
  std::uint32_t Delete(const CertificateContext& context) override;
  bool Contains(std::span<const std::byte> encoded) const override;

 private:
  std::filesystem::path folder_;
};

}  // namespace platform::trust

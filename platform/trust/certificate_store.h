#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>

// The machine's certificate stores ("TrustedPublisher"). Linux has no such
// store for driver publishers; this one keeps the certificates as files so
// that what is added and removed can be seen, and nothing else reads them.
namespace platform::trust {

// Failures of the stores that no errno names.
enum class TrustError {
  kBadEncoding = 1,  // the bytes are no valid X.509 DER certificate
};

const std::error_category& TrustCategory() noexcept;
std::error_code make_error_code(TrustError error) noexcept;

struct CertificateContext {
  std::string thumbprint;  // SHA-1 of the encoding, lower-case hexadecimal
  // False when an equal certificate was in the store already and was used.
  bool added = false;
};

class CertificateStore {
 public:
  virtual ~CertificateStore() = default;

  // Adds the certificate, or uses an equal one already present.
  virtual std::error_code Add(std::span<const std::byte> encoded, CertificateContext& out) = 0;
  // no_such_file_or_directory when the certificate is not in the store.
  virtual std::error_code Delete(const CertificateContext& context) = 0;
  virtual bool Contains(std::span<const std::byte> encoded) const = 0;
};

// One file "<thumbprint>.der" per certificate in a folder only root enters.
class FileCertificateStore final : public CertificateStore {
 public:
  explicit FileCertificateStore(std::filesystem::path folder);
  // The folder of a named system store: registry folder + "certificates/" + name.
  static std::filesystem::path SystemStoreFolder(std::string_view store_name);

  std::error_code Add(std::span<const std::byte> encoded, CertificateContext& out) override;
  std::error_code Delete(const CertificateContext& context) override;
  bool Contains(std::span<const std::byte> encoded) const override;

 private:
  std::filesystem::path folder_;
};

}  // namespace platform::trust

template <>
struct std::is_error_code_enum<platform::trust::TrustError> : std::true_type {};

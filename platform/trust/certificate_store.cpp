/*
 * Keeps certificates as files named by the SHA-1 of their encoded bytes, so equal encodings meet
 * in one file. Adding checks the encoding first, then reads and, if need be, fills the file
 * through one lock. Deleting goes by the thumbprint alone, while the lookup starts from the bytes
 * and compares the whole content. Failures come back as error codes, from this store's own
 * category only for a bad encoding.
 */
#include "platform/trust/certificate_store.h"

#include "platform/os/error_category.h"
#include "platform/os/hex.h"
#include "platform/os/system_paths.h"
#include "platform/registry/safe_file.h"

#include <openssl/evp.h>
#include <openssl/x509.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <memory>
#include <string>

namespace platform::trust {
namespace {

constexpr std::size_t kCertificateLimit = 1 << 20;

bool IsCertificate(std::span<const std::byte> encoded) {
  const auto* data = reinterpret_cast<const unsigned char*>(encoded.data());
  const auto* end = data + encoded.size();
  const std::unique_ptr<X509, decltype(&X509_free)> certificate(
      d2i_X509(nullptr, &data, static_cast<long>(encoded.size())), &X509_free);
  // d2i_X509 moves data past what it parsed, so a valid certificate followed by even one extra
  // byte is refused.
  return certificate != nullptr && data == end;
}

// Empty when the digest cannot be computed.
std::string Thumbprint(std::span<const std::byte> encoded) {
  std::array<std::uint8_t, 20> digest{};
  unsigned int size = 0;
  if (EVP_Digest(encoded.data(), encoded.size(), digest.data(), &size, EVP_sha1(), nullptr) != 1 ||
      size != digest.size()) {
    return {};
  }
  return os::HexFromBytes(digest);
}

bool IsThumbprint(const std::string& text) {
  // 20 digest bytes at two digits each make 40. Upper-case digits are refused, as the file names
  // use lower case.
  return text.size() == 40 && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

const char* Describe(int value) noexcept {
  return static_cast<TrustError>(value) == TrustError::kBadEncoding ? "not a DER-encoded X.509 certificate" : nullptr;
}

}  // namespace

const std::error_category& TrustCategory() noexcept {
  static const os::ErrorCategory category("trust", &Describe);
  return category;
}

std::error_code make_error_code(TrustError error) noexcept { return {static_cast<int>(error), TrustCategory()}; }

FileCertificateStore::FileCertificateStore(std::filesystem::path folder) : folder_(std::move(folder)) {}

std::filesystem::path FileCertificateStore::SystemStoreFolder(std::string_view store_name) {
  return os::SystemPaths::RegistryFolder() / "certificates" / std::string(store_name);
}

std::error_code FileCertificateStore::Add(std::span<const std::byte> encoded, CertificateContext& out) {
  if (!IsCertificate(encoded)) return TrustError::kBadEncoding;
  os::UniqueFd folder;
  if (const auto error = registry::OpenOrCreateFolder(folder_, 0700, folder)) return error;
  CertificateContext context{Thumbprint(encoded), false};
  if (context.thumbprint.empty()) return std::make_error_code(std::errc::not_enough_memory);
  const std::string name = context.thumbprint + ".der";
  registry::LockedFile file;
  // The lock is taken before the read, so that the check for an existing certificate and the write
  // that depends on it belong together.
  if (const auto error = registry::LockedFile::Lock(folder.get(), name, true, 0644, file)) return error;
  std::string present;
  if (const auto error = file.Read(kCertificateLimit, present)) return error;
  // An empty file counts as no certificate and is filled. One with content is left as it is, and
  // added stays false.
  if (present.empty()) {
    const std::string_view bytes(reinterpret_cast<const char*>(encoded.data()), encoded.size());
    if (const auto error = file.Replace(bytes)) return error;
    context.added = true;
  }
  // Set only once everything has succeeded; on an error the caller's context is unchanged.
  out = std::move(context);
  return {};
}

std::error_code FileCertificateStore::Delete(const CertificateContext& context) {
  // The thumbprint becomes part of a path, so it must have the exact form first: a '/' or ".." in
  // it could name a file outside the folder.
  if (!IsThumbprint(context.thumbprint)) return std::make_error_code(std::errc::invalid_argument);
  const auto file = folder_ / (context.thumbprint + ".der");
  if (::unlink(file.c_str()) != 0) return registry::FileError(errno);
  return {};
}

bool FileCertificateStore::Contains(std::span<const std::byte> encoded) const {
  std::string present;
  const auto file = folder_ / (Thumbprint(encoded) + ".der");
  // Any failure to read, not just a missing file, answers false.
  if (registry::ReadWholeFile(file, kCertificateLimit, present)) return false;
  // The sizes must be compared first: std::equal reads as many bytes from encoded as present
  // holds.
  return present.size() == encoded.size() &&
         std::equal(present.begin(), present.end(), reinterpret_cast<const char*>(encoded.data()));
}

}  // namespace platform::trust

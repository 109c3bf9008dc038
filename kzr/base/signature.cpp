#include "kzr/base/signature.h"

#include "platform/os/system_paths.h"
#include "platform/os/unique_fd.h"
#include "platform/registry/safe_file.h"

#include <fcntl.h>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace kzr::base {
namespace {

constexpr std::size_t kMaxKeyFile = 16 * 1024;
constexpr std::size_t kMaxSignatureFile = 1024;

struct FreeBio {
  void operator()(BIO* bio) const { BIO_free(bio); }
};
struct FreeDigest {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

// The whole open file from its start, or nothing when it is larger than `limit`.
std::optional<std::string> ReadUpTo(int fd, std::size_t limit) {
  std::string content;
  if (platform::registry::ReadOpenFile(fd, limit, content)) return std::nullopt;
  return content;
}

// The whole file, or nothing when it is missing or larger than `limit`.
std::optional<std::string> ReadUpTo(const std::filesystem::path& file, std::size_t limit) {
  const platform::os::UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return std::nullopt;
  return ReadUpTo(fd.get(), limit);
}

// Raw 64 bytes, or base64 text of them.
std::optional<std::vector<std::uint8_t>> DecodeSignature(const std::string& text) {
  if (text.size() == kSignatureSize) return std::vector<std::uint8_t>(text.begin(), text.end());
  std::string base64;
  for (const char c : text) {
    if (!std::isspace(static_cast<unsigned char>(c))) base64.push_back(c);
  }
  if (base64.empty() || base64.size() % 4 != 0 || base64.size() > kMaxSignatureFile) return std::nullopt;
  std::vector<std::uint8_t> bytes(base64.size() / 4 * 3);
  const int decoded = EVP_DecodeBlock(bytes.data(), reinterpret_cast<const unsigned char*>(base64.data()),
                                      static_cast<int>(base64.size()));
  if (decoded < 0) return std::nullopt;
  // EVP_DecodeBlock counts the padding as zero bytes.
  const auto padding = static_cast<std::size_t>(std::count(base64.end() - 2, base64.end(), '='));
  bytes.resize(static_cast<std::size_t>(decoded) - padding);
  if (bytes.size() != kSignatureSize) return std::nullopt;
  return bytes;
}

}  // namespace

std::filesystem::path SignatureFileOf(const std::filesystem::path& file) {
  std::filesystem::path signature = file;
  signature += ".sig";
  return signature;
}

std::filesystem::path DefaultPublicKeyFile() {
  return platform::os::SystemPaths::ProgramFolder() / "keys" / "veilpath-sign.pub";
}

std::optional<SignatureVerifier> SignatureVerifier::FromPublicKeyFile(const std::filesystem::path& key_file) {
  const auto pem = ReadUpTo(key_file, kMaxKeyFile);
  if (!pem) return std::nullopt;
  return FromPublicKeyPem(*pem);
}

std::optional<SignatureVerifier> SignatureVerifier::FromPublicKeyPem(std::string_view pem) {
  if (pem.size() > kMaxKeyFile) return std::nullopt;
  const std::unique_ptr<BIO, FreeBio> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  if (!bio) return std::nullopt;
  std::shared_ptr<EVP_PKEY> key(PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr), EVP_PKEY_free);
  if (!key || EVP_PKEY_get_id(key.get()) != EVP_PKEY_ED25519) return std::nullopt;
  return SignatureVerifier(std::move(key));
}

bool SignatureVerifier::Verify(std::span<const std::uint8_t> content, std::span<const std::uint8_t> signature) const {
  if (signature.size() != kSignatureSize) return false;
  const std::unique_ptr<EVP_MD_CTX, FreeDigest> context(EVP_MD_CTX_new());
  if (!context || EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key_.get()) != 1) return false;
  return EVP_DigestVerify(context.get(), signature.data(), signature.size(), content.data(), content.size()) == 1;
}

bool SignatureVerifier::VerifyDetached(std::span<const std::uint8_t> content, const std::filesystem::path& file) const {
  // Beside a download in the user's folders: a FIFO or a link planted there is
  // not waited on nor followed.
  std::string text;
  if (platform::registry::ReadWholeFile(SignatureFileOf(file), kMaxSignatureFile, text)) return false;
  return VerifyText(content, text);
}

bool SignatureVerifier::VerifyText(std::span<const std::uint8_t> content, const std::string& signature_text) const {
  const auto signature = DecodeSignature(signature_text);
  return signature && Verify(content, *signature);
}

bool SignatureVerifier::VerifyFile(const std::filesystem::path& file) const {
  // A download in the user's folders, its signature beside it: a FIFO or a
  // link planted at either name is not waited on nor followed.
  platform::os::UniqueFd fd;
  platform::os::UniqueFd signature;
  return !platform::registry::OpenRegularFile(file, fd) &&
         !platform::registry::OpenRegularFile(SignatureFileOf(file), signature) &&
         VerifyOpenFile(fd.get(), signature.get());
}

bool SignatureVerifier::VerifyOpenFile(int file, int signature) const {
  const auto text = ReadUpTo(signature, kMaxSignatureFile);
  // Ed25519 takes the whole message at once: a read-only mapping lets the
  // kernel page a large file (a setup program) in and out instead of copying
  // it to the heap. Only the file's owner could shorten it meanwhile.
  struct stat info {};
  if (!text || ::fstat(file, &info) != 0 || !S_ISREG(info.st_mode)) return false;
  const auto size = static_cast<std::size_t>(info.st_size);
  if (size == 0) return VerifyText({}, *text);
  void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, file, 0);
  if (mapped == MAP_FAILED) return false;
  const std::unique_ptr<void, std::function<void(void*)>> mapping(mapped,
                                                                  [size](void* address) { ::munmap(address, size); });
  return VerifyText({static_cast<const std::uint8_t*>(mapped), size}, *text);
}

}  // namespace kzr::base

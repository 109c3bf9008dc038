/*
 * Computes CRC-32 through zlib and MD5 and SHA-1 through OpenSSL, turning library failures of the
 * digests into Win32 error numbers. The one-buffer digests share OneShot. The stepwise MD5 calls
 * share a started flag in the context: MD5Init sets it, MD5Update requires it, and MD5Final clears
 * it.
 */
#include "kzr/base/digest.h"

#include "kzr/base/win32_error.h"

#include <openssl/evp.h>
#include <zlib.h>

#include <algorithm>
#include <limits>

namespace kzr::base {
namespace {

using kzr::win32::kGenFailure;
using kzr::win32::kInvalidParameter;
using kzr::win32::kSuccess;

struct EvpContextFree {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
using EvpContext = std::unique_ptr<EVP_MD_CTX, EvpContextFree>;

// The output must hold expected_size bytes, since OpenSSL writes before the size is compared. Null
// data is accepted with length 0, which gives the digest of empty input.
int OneShot(const EVP_MD* type, const void* data, std::size_t length, unsigned char* out, unsigned int expected_size) {
  if (data == nullptr && length != 0) return static_cast<int>(kInvalidParameter);
  unsigned int size = 0;
  if (EVP_Digest(data, length, out, &size, type, nullptr) != 1 || size != expected_size)
    return static_cast<int>(kGenFailure);
  return static_cast<int>(kSuccess);
}

}  // namespace

std::uint32_t crcUpdate32(std::uint32_t crc, const void* data, std::size_t length) {
  // zlib takes at most a uInt per call; feed larger buffers in pieces.
  const auto* bytes = static_cast<const Bytef*>(data);
  // Length 0 skips the loop and returns crc unchanged, even when data is null. Feeding a buffer in
  // pieces gives the same result as one pass, because each call continues from the previous value.
  uLong value = crc;
  while (length > 0) {
    const auto piece = static_cast<uInt>(std::min<std::size_t>(length, std::numeric_limits<uInt>::max()));
    value = crc32(value, bytes, piece);
    bytes += piece;
    length -= piece;
  }
  return static_cast<std::uint32_t>(value);
}

// Kept out of the header so that its users need no OpenSSL include. started is true between a
// successful MD5Init and the next MD5Final.
struct Md5Context::State {
  EvpContext context{EVP_MD_CTX_new()};
  bool started = false;
};

Md5Context::Md5Context() : state_(std::make_unique<State>()) {}
// Defined here, where State is complete, because unique_ptr needs the full type to delete it.
Md5Context::~Md5Context() = default;
Md5Context::Md5Context(Md5Context&&) noexcept = default;
Md5Context& Md5Context::operator=(Md5Context&&) noexcept = default;

int MD5Init(Md5Context& context) {
  auto& state = *context.state_;
  // A failed allocation in the constructor shows up here as a null context. On a context already
  // in use this discards the earlier input and starts afresh.
  state.started = state.context != nullptr && EVP_DigestInit_ex(state.context.get(), EVP_md5(), nullptr) == 1;
  return static_cast<int>(state.started ? kSuccess : kGenFailure);
}

int MD5Update(Md5Context& context, const void* data, std::size_t length) {
  auto& state = *context.state_;
  if (!state.started || (data == nullptr && length != 0)) return static_cast<int>(kInvalidParameter);
  return static_cast<int>(EVP_DigestUpdate(state.context.get(), data, length) == 1 ? kSuccess : kGenFailure);
}

int MD5Final(Md5Digest& digest, Md5Context& context) {
  auto& state = *context.state_;
  if (!state.started) return static_cast<int>(kInvalidParameter);
  // Cleared before finishing, so even a failed final needs a new MD5Init; OpenSSL takes no more
  // data after EVP_DigestFinal_ex.
  state.started = false;
  unsigned int size = 0;
  if (EVP_DigestFinal_ex(state.context.get(), digest.data(), &size) != 1 || size != digest.size())
    return static_cast<int>(kGenFailure);
  return static_cast<int>(kSuccess);
}

int mdaGenerate(const void* data, std::size_t length, Md5Digest& digest) {
  return OneShot(EVP_md5(), data, length, digest.data(), static_cast<unsigned int>(digest.size()));
}

int sha1GenerateHash(const void* data, std::size_t length, Sha1Digest& digest) {
  return OneShot(EVP_sha1(), data, length, digest.data(), static_cast<unsigned int>(digest.size()));
}

}  // namespace kzr::base

#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

// Checksums and digests of the base library. CRC-32 is zlib's; MD5 and SHA-1
// are OpenSSL's. MD5 serves formats that require it (a report's Content-MD5),
// never a security decision.
namespace kzr::base {

using Md5Digest = std::array<std::uint8_t, 16>;
using Sha1Digest = std::array<std::uint8_t, 20>;

// Continues a CRC-32 (the zip/zlib polynomial) over more bytes; start with 0.
std::uint32_t crcUpdate32(std::uint32_t crc, const void* data, std::size_t length);

// An MD5 computation in progress. Owns its OpenSSL context.
class Md5Context {
 public:
  Md5Context();
  ~Md5Context();
  Md5Context(Md5Context&&) noexcept;
  Md5Context& operator=(Md5Context&&) noexcept;
  Md5Context(const Md5Context&) = delete;
  Md5Context& operator=(const Md5Context&) = delete;

 private:
  struct State;
  std::unique_ptr<State> state_;
  friend int MD5Init(Md5Context&);
  friend int MD5Update(Md5Context&, const void*, std::size_t);
  friend int MD5Final(Md5Digest&, Md5Context&);
};

// The classic three-step MD5 calls; each returns 0 on success. MD5Final ends
// the computation; MD5Init starts a new one on the same context.
int MD5Init(Md5Context& context);
int MD5Update(Md5Context& context, const void* data, std::size_t length);
int MD5Final(Md5Digest& digest, Md5Context& context);

// MD5 of one buffer; 0 on success.
int mdaGenerate(const void* data, std::size_t length, Md5Digest& digest);

// SHA-1 of one buffer; 0 on success.
int sha1GenerateHash(const void* data, std::size_t length, Sha1Digest& digest);

}  // namespace kzr::base

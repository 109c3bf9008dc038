#pragma once

#include <cstdint>

namespace platform::http {

// The flag word of a secure-failure notification, bit for bit as WinHTTP reports it.
namespace secure_failure {
inline constexpr std::uint32_t kCertRevFailed = 1;
inline constexpr std::uint32_t kInvalidCert = 2;
inline constexpr std::uint32_t kCertRevoked = 4;
inline constexpr std::uint32_t kInvalidCa = 8;
inline constexpr std::uint32_t kCertCnInvalid = 16;
inline constexpr std::uint32_t kCertDateInvalid = 32;
inline constexpr std::uint32_t kSecurityChannelError = 0x80000000U;
}  // namespace secure_failure

// Maps an OpenSSL certificate verification result (X509_V_ERR_*) to the flag word;
// 0 (X509_V_OK) gives 0.
std::uint32_t SecureFailureFromVerifyResult(long verify_result) noexcept;

}  // namespace platform::http

#pragma once

#include <cstdint>

// Result and status numbers of the IP library, as the system's own resolver
// and ICMP helper report them.
namespace ip {

// Results of the library calls (0 is success).
inline constexpr std::uint32_t kNoMoreItems = 259;
inline constexpr std::uint32_t kNotInitialised = 1247;
inline constexpr std::uint32_t kHostNotFound = 11001;        // WSAHOST_NOT_FOUND
inline constexpr std::uint32_t kTryAgain = 11002;            // WSATRY_AGAIN
inline constexpr std::uint32_t kNoRecovery = 11003;          // WSANO_RECOVERY
inline constexpr std::uint32_t kNoData = 11004;              // WSANO_DATA
inline constexpr std::uint32_t kFamilyNotSupported = 10047;  // WSAEAFNOSUPPORT

// Status of one ICMP echo (the reply's status field).
namespace echo_status {
inline constexpr std::uint32_t kSuccess = 0;                 // IP_SUCCESS
inline constexpr std::uint32_t kDestNetUnreachable = 11002;  // also IPv6 "no route"
inline constexpr std::uint32_t kDestHostUnreachable = 11003;
inline constexpr std::uint32_t kDestProtUnreachable = 11004;  // also IPv6 "prohibited"
inline constexpr std::uint32_t kDestPortUnreachable = 11005;
inline constexpr std::uint32_t kPacketTooBig = 11009;
inline constexpr std::uint32_t kRequestTimedOut = 11010;
inline constexpr std::uint32_t kBadRoute = 11012;
inline constexpr std::uint32_t kTtlExpiredTransit = 11013;
inline constexpr std::uint32_t kTtlExpiredReassembly = 11014;
inline constexpr std::uint32_t kParameterProblem = 11015;
inline constexpr std::uint32_t kGeneralFailure = 11050;
}  // namespace echo_status

}  // namespace ip

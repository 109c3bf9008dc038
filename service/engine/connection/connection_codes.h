#pragma once

#include <cstdint>

// Result codes of the connection road: how an attempt failed and how a
// connection ended (the outcome of reading OpenVPN's output).
namespace Veilpath::ConnectionCode {

inline constexpr std::uint32_t kDriverInstallFailed = 900009;
inline constexpr std::uint32_t kOpenVpnNotStarted = 900011;  // also: reading stopped without a recorded failure
inline constexpr std::uint32_t kCredentialFilesFailed = 900014;
inline constexpr std::uint32_t kConnectionTimeout = 900017;     // MaxConnectionTimeout elapsed
inline constexpr std::uint32_t kIpHelperMethodFailed = 900018;  // retry with the dynamic method
inline constexpr std::uint32_t kDnsNotSet = 900019;             // retry with the dynamic method
inline constexpr std::uint32_t kOpenVpnEndedByItself = 100012;
// A disconnect request stopped the attempt before OpenVPN ran (sets no error).
inline constexpr std::uint32_t kAttemptStopped = 900021;

}  // namespace Veilpath::ConnectionCode

#pragma once

#include "service/engine/backend/backend_config.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace Veilpath {

class VeilpathEngine;

// The longest validity of a DNS-proxy answer, in seconds: the expiry wait
// of the optimal location stays within a signed 32-bit millisecond count.
inline constexpr std::int64_t kMaxResolveTtlSeconds = 2147483;

// The longest answer taken from the proxy; its message is a few dozen bytes.
inline constexpr std::size_t kMaxResolveAnswerBytes = 64 * 1024;

// A ttl from the proxy as a duration: negative values count as 0.
std::int64_t ClampResolveTtl(std::int32_t ttl);

// Asks the HTTP DNS proxy about LoadBalancedGatewayHost. With
// `resolve_address`, stores the client's public address; with
// `resolve_optimal`, turns the optimal-location entry (element 0 of the
// server list) into the listed server the proxy names, with its expiry.
// 0, or the error code (logged as "HttpDnsProxy failed: <code>"). The
// exchange ends at once when the engine's ServiceShutdownEvent is set.
std::uint32_t HttpDnsProxy(VeilpathEngine& engine, const RemoteParties& remote, bool resolve_address,
                           bool resolve_optimal);
// The same for an answer already received (tests, fuzzing).
std::uint32_t HandleDnsProxyAnswer(VeilpathEngine& engine, const RemoteParties& remote, const std::string& answer,
                                   bool resolve_address, bool resolve_optimal);

// Puts the optimal-location entry back to the generic "Optimal location".
void ResetOptimalLocation(VeilpathEngine& engine, const RemoteParties& remote);

}  // namespace Veilpath

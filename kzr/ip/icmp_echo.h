#pragma once

#include "kzr/ip/address.h"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

// ICMP and ICMPv6 echo messages: building a request and recognising what
// answers it. No sockets here.
namespace ip::detail {

struct EchoTag {
  std::uint16_t identifier = 0;
  std::uint16_t sequence = 0;
};

// An echo request with the given payload. The IPv4 checksum is filled in; for
// ICMPv6 the kernel computes it (it covers the IPv6 pseudo-header).
std::vector<std::uint8_t> BuildEchoRequest(platform::net::IpFamily family, EchoTag tag,
                                           std::span<const std::uint8_t> payload);

// The echo status a received message gives for our request to `target`, or
// empty when the message is not about that request. IPv4 messages arrive with
// their IP header; ICMPv6 messages without; `source` is where it came from.
std::optional<std::uint32_t> MatchEchoResponse(const address& target, EchoTag tag, const address& source,
                                               std::span<const std::uint8_t> message);

}  // namespace ip::detail

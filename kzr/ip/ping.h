#pragma once

#include "kzr/ip/address.h"

#include <cstdint>

namespace ip::hlpapi {

struct echo_reply {
  // Where the answer came from (the target for a reply, a router for an error).
  address from;
  // echo_status (ip_status.h): 0 answered; 11010 no answer in time; other
  // 110xx numbers for the ICMP error that came back instead.
  std::uint32_t status = 0;
  // Round-trip time in whole milliseconds (0 below one millisecond).
  std::uint32_t round_trip_ms = 0;
};

inline constexpr std::uint32_t kDefaultEchoTimeoutMs = 4000;

// Sends up to `requests` ICMP (IPv4) or ICMPv6 echo requests to the address,
// one after the other, until one is answered; the reply describes that one, or
// the last when none was. Returns 0 when the echoes were sent (the outcome is
// in the reply's status); 87 for a bad address or no requests; 5 when raw
// ICMP sockets are refused (not root); else a Win32 number.
std::uint32_t ping(const address& target, std::uint32_t requests, echo_reply& reply,
                   std::uint32_t timeout_ms = kDefaultEchoTimeoutMs);

}  // namespace ip::hlpapi

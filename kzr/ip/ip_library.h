#pragma once

#include <cstdint>

// Opening and closing the IP library and its parts. Linux needs no start-up
// for sockets or ICMP, so the brackets only keep their callers' contract:
// every call returns 0 on success.
namespace ip {

namespace lib {
// Counted: the library is open from the first init to the matching free.
std::uint32_t init();
// 1247 when the library was not open.
std::uint32_t free();
}  // namespace lib

namespace winsock2 {
std::uint32_t start();
std::uint32_t cleanup();
}  // namespace winsock2

namespace hlpapi {
std::uint32_t load();
std::uint32_t free();
// Whether ICMP echoes can be sent: raw ICMP sockets need root or
// CAP_NET_RAW (unprivileged ICMP sockets are refused on our systems).
bool can_be_used();
}  // namespace hlpapi

}  // namespace ip

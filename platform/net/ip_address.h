#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct sockaddr;
struct sockaddr_storage;

// IPv4 and IPv6 addresses, their literals and socket addresses: the one
// parser of address texts, whether they come from the back end, a resolver
// file or a tool's command line.
namespace platform::net {

// Numbered as the system's address records number them.
enum class IpFamily : std::uint16_t {
  kNone = 0,
  kIpv4 = 2,
  kIpv6 = 23,
};

// One address, bytes in network order (IPv4 in the first four).
struct IpAddress {
  IpFamily family = IpFamily::kNone;
  std::array<std::uint8_t, 16> bytes{};
  // The interface of an IPv6 link-local address; 0 otherwise.
  std::uint32_t scope_id = 0;

  static IpAddress V4(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d);
  static IpAddress V6(const std::array<std::uint8_t, 16>& bytes, std::uint32_t scope_id = 0);

  friend bool operator==(const IpAddress&, const IpAddress&) = default;
};

// An IPv4 dotted-decimal or IPv6 literal; empty for any other text, including
// one with an embedded NUL or anything around the address.
std::optional<IpAddress> ParseIpAddress(std::string_view text);
bool IsIpAddress(std::string_view text);

// IPv4 dotted decimal; IPv6 per RFC 5952 (lower-case hexadecimal without
// leading zeros, the longest run of two or more zero groups as "::" (the first
// of equal runs), a single zero group written "0", and an IPv4-mapped address
// ending in dotted decimal, "::ffff:192.0.2.1"). Empty for kNone.
std::string IpAddressText(const IpAddress& address);

// From a socket address of family AF_INET or AF_INET6; empty for others.
std::optional<IpAddress> IpAddressFromSockaddr(const sockaddr* socket_address);

// To a socket address; its length, or 0 for an address of no known family.
unsigned SockaddrFromIpAddress(const IpAddress& address, sockaddr_storage& socket_address);

}  // namespace platform::net

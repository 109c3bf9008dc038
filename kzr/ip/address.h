#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct sockaddr;
struct sockaddr_storage;

namespace ip {

// Address families as the system's records number them.
inline constexpr std::uint16_t kFamilyIPv4 = 2;
inline constexpr std::uint16_t kFamilyIPv6 = 23;

// One IPv4 or IPv6 address, bytes in network order (IPv4 in the first four).
struct address {
  std::uint16_t family = 0;
  std::array<std::uint8_t, 16> bytes{};
  // The interface of an IPv6 link-local address; 0 otherwise.
  std::uint32_t scope_id = 0;

  static address v4(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d);
  static address v6(const std::array<std::uint8_t, 16>& bytes, std::uint32_t scope_id = 0);

  friend bool operator==(const address&, const address&) = default;
};

namespace detail {

// From a socket address of family AF_INET or AF_INET6; empty for others.
std::optional<address> from_sockaddr(const sockaddr* socket_address);

// An IPv4 dotted-decimal or IPv6 literal; empty for any other text,
// including one with an embedded NUL.
std::optional<address> from_string(std::string_view text);

// To a socket address; its length, or 0 for an address of no known family.
unsigned to_sockaddr(const address& value, sockaddr_storage& socket_address);

// Text of an address: IPv4 dotted decimal; IPv6 per RFC 5952 (lower-case
// hexadecimal without leading zeros, the longest run of two or more zero
// groups as "::" (the first of equal runs), a single zero group written "0",
// and an IPv4-mapped address ending in dotted decimal, "::ffff:192.0.2.1").
// False, with the text cleared, for an address of no known family.
bool to_string(const address& value, std::string& text);

}  // namespace detail
}  // namespace ip

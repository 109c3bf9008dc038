/*
 * Converts IP addresses between text, IpAddress values and socket address structures. A value
 * keeps its bytes in network order in one array, of which IPv4 uses the first four, and the family
 * tells how to read them. Text comes in through inet_pton and goes out through Dotted or Ipv6Text.
 * The output text leaves out the scope id, so a scope survives the way through a sockaddr but not
 * the way through text.
 */
#include "platform/net/ip_address.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdio>
#include <cstring>

namespace platform::net {
namespace {

std::string Dotted(const std::uint8_t* bytes) {
  // The longest result has 15 characters, four numbers of three digits and three dots, plus the
  // terminator.
  char text[16];
  std::snprintf(text, sizeof text, "%u.%u.%u.%u", bytes[0], bytes[1], bytes[2], bytes[3]);
  return text;
}

bool IsV4Mapped(const std::array<std::uint8_t, 16>& bytes) {
  for (std::size_t i = 0; i < 10; ++i) {
    if (bytes[i] != 0) return false;
  }
  return bytes[10] == 0xFF && bytes[11] == 0xFF;
}

std::string Ipv6Text(const std::array<std::uint8_t, 16>& bytes) {
  const bool mapped = IsV4Mapped(bytes);
  // A mapped address ends in dotted form, so its last four bytes are kept out of the groups and of
  // the search for zeros.
  const std::size_t groups = mapped ? 6 : 8;
  std::uint16_t group[8] = {};
  for (std::size_t i = 0; i < groups; ++i) {
    group[i] = static_cast<std::uint16_t>(bytes[2 * i] << 8 | bytes[2 * i + 1]);
  }
  // The longest run of zero groups; a lone zero group stays "0".
  std::size_t best_start = groups, best_length = 1;
  for (std::size_t i = 0; i < groups;) {
    std::size_t length = 0;
    while (i + length < groups && group[i + length] == 0) ++length;
    // Strictly greater, so the first of two equally long runs wins. Without a run of at least two,
    // best_start stays at `groups`, an index the output loop never reaches.
    if (length > best_length) {
      best_start = i;
      best_length = length;
    }
    i += length == 0 ? 1 : length;
  }
  // Example: the groups 1 0 0 2 0 0 0 3 give best_start 4 and best_length 3. The loop writes
  // "1:0:0:2", then "::", skips to the last group and adds "3" without another colon, which makes
  // "1:0:0:2::3".
  std::string text;
  for (std::size_t i = 0; i < groups; ++i) {
    if (i == best_start) {
      text += "::";
      i += best_length - 1;
      continue;
    }
    if (!text.empty() && text.back() != ':') text += ':';
    char part[5];
    std::snprintf(part, sizeof part, "%x", group[i]);
    text += part;
  }
  if (mapped) {
    if (text.back() != ':') text += ':';
    text += Dotted(bytes.data() + 12);
  }
  return text;
}

}  // namespace

IpAddress IpAddress::V4(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
  IpAddress value;
  value.family = IpFamily::kIpv4;
  value.bytes[0] = a;
  value.bytes[1] = b;
  value.bytes[2] = c;
  value.bytes[3] = d;
  return value;
}

IpAddress IpAddress::V6(const std::array<std::uint8_t, 16>& bytes, std::uint32_t scope_id) {
  IpAddress value;
  value.family = IpFamily::kIpv6;
  value.bytes = bytes;
  value.scope_id = scope_id;
  return value;
}

std::optional<IpAddress> ParseIpAddress(std::string_view text) {
  // inet_pton reads up to a terminator: an embedded NUL must not hide a tail.
  if (text.empty() || text.size() >= INET6_ADDRSTRLEN || text.find('\0') != std::string_view::npos) {
    return std::nullopt;
  }
  // A string_view need not end in a terminator, which inet_pton requires.
  const std::string terminated(text);
  IpAddress value;
  if (::inet_pton(AF_INET, terminated.c_str(), value.bytes.data()) == 1) {
    value.family = IpFamily::kIpv4;
    return value;
  }
  if (::inet_pton(AF_INET6, terminated.c_str(), value.bytes.data()) == 1) {
    value.family = IpFamily::kIpv6;
    return value;
  }
  return std::nullopt;
}

bool IsIpAddress(std::string_view text) { return ParseIpAddress(text).has_value(); }

std::string IpAddressText(const IpAddress& address) {
  switch (address.family) {
    case IpFamily::kIpv4: return Dotted(address.bytes.data());
    case IpFamily::kIpv6: return Ipv6Text(address.bytes);
    case IpFamily::kNone: break;
  }
  return {};
}

std::optional<IpAddress> IpAddressFromSockaddr(const sockaddr* socket_address) {
  if (socket_address == nullptr) return std::nullopt;
  if (socket_address->sa_family == AF_INET) {
    sockaddr_in in{};
    // Copying into a local structure avoids alignment and aliasing trouble. The caller's memory
    // must hold the whole structure of the family it names, not just a plain sockaddr. The port is
    // dropped.
    std::memcpy(&in, socket_address, sizeof in);
    IpAddress value;
    value.family = IpFamily::kIpv4;
    std::memcpy(value.bytes.data(), &in.sin_addr, 4);
    return value;
  }
  if (socket_address->sa_family == AF_INET6) {
    sockaddr_in6 in6{};
    std::memcpy(&in6, socket_address, sizeof in6);
    std::array<std::uint8_t, 16> bytes{};
    std::memcpy(bytes.data(), &in6.sin6_addr, 16);
    return IpAddress::V6(bytes, in6.sin6_scope_id);
  }
  return std::nullopt;
}

// Returns the length that socket calls expect along with the structure, or 0 for an address
// without a family, which leaves the storage zeroed. The port is left at 0.
unsigned SockaddrFromIpAddress(const IpAddress& address, sockaddr_storage& socket_address) {
  socket_address = {};
  if (address.family == IpFamily::kIpv4) {
    sockaddr_in in{};
    in.sin_family = AF_INET;
    std::memcpy(&in.sin_addr, address.bytes.data(), 4);
    std::memcpy(&socket_address, &in, sizeof in);
    return sizeof in;
  }
  if (address.family == IpFamily::kIpv6) {
    sockaddr_in6 in6{};
    in6.sin6_family = AF_INET6;
    std::memcpy(&in6.sin6_addr, address.bytes.data(), 16);
    in6.sin6_scope_id = address.scope_id;
    std::memcpy(&socket_address, &in6, sizeof in6);
    return sizeof in6;
  }
  return 0;
}

}  // namespace platform::net

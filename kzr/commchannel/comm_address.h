#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace CommChannel {

// Where a read goes: an address without scheme, "host[:port]/path".
struct CommAddress {
  std::string host;  // a host name (RFC 1123), a dotted IPv4 address or a bracketed IPv6 literal
  std::uint16_t port = 443;
  std::string path;  // from its first "/"
};

// Nothing for an address that carries a scheme ("https://" reads as a host
// "https:"), user information ("user@host"), a bad host or port, or a path
// character outside RFC 3986's path and query characters (a blank, a control
// character, a fragment mark "#", a backslash, a "%" without two hex digits).
std::optional<CommAddress> ParseCommAddress(std::wstring_view address);

}  // namespace CommChannel

/*
 * Splits an address into host, port and path and accepts only what can be sent unchanged.
 * ParseCommAddress first limits the text to ASCII, cuts it at the first slash, takes a port off
 * the part before it, and leaves host and path to their own checks. A failed step gives nothing,
 * so the caller never sees a half-filled address.
 */
#include "kzr/commchannel/comm_address.h"

#include "kzr/settings/deployment_section.h"
#include "platform/os/hex.h"

#include <arpa/inet.h>

#include <algorithm>
#include <charconv>

namespace CommChannel {
namespace {

bool IsPathCharacter(char c) {
  const bool alphanumeric = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  // "%" passes here by itself; IsValidPath checks the two digits after it.
  return alphanumeric || std::string_view("-._~!$&'()*+,;=:@/?%").find(c) != std::string_view::npos;
}

bool IsValidPath(std::string_view path) {
  if (!path.starts_with('/') || !std::all_of(path.begin(), path.end(), IsPathCharacter)) return false;
  for (std::size_t at = path.find('%'); at != std::string_view::npos; at = path.find('%', at + 1)) {
    // The length test comes first so that the digits are never read past the end: in "/a%4" the
    // mark is at 2 and the size is 4, so the path is refused.
    if (at + 2 >= path.size() || platform::os::HexDigitValue(path[at + 1]) < 0 ||
        platform::os::HexDigitValue(path[at + 2]) < 0) {
      return false;
    }
  }
  return true;
}

bool IsValidHost(std::string_view host) {
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
    // inet_pton needs a terminated string without the brackets, hence the copy.
    const std::string literal(host.substr(1, host.size() - 2));
    in6_addr address{};
    return ::inet_pton(AF_INET6, literal.c_str(), &address) == 1;
  }
  // Widening byte by byte is correct only because ParseCommAddress has let nothing but ASCII
  // through.
  return kzr::settings::IsValidHostName(std::wstring(host.begin(), host.end()));
}

std::optional<std::uint16_t> PortOf(std::string_view text) {
  unsigned value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Parsing must use up the whole text: "443x" stops at the "x" and is refused, and 70000 parses
  // but is over the range.
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || value == 0 || value > 65535) {
    return std::nullopt;
  }
  return static_cast<std::uint16_t>(value);
}

}  // namespace

std::optional<CommAddress> ParseCommAddress(std::wstring_view address) {
  // Plain ASCII only: anything else has no place in an address that is sent as it is.
  if (!std::all_of(address.begin(), address.end(), [](wchar_t c) { return c > L' ' && c < 0x7F; })) {
    return std::nullopt;
  }
  const std::string text(address.begin(), address.end());
  const auto slash = text.find('/');
  if (slash == std::string::npos) return std::nullopt;
  const std::string_view authority = std::string_view(text).substr(0, slash);
  CommAddress parsed;
  parsed.path = text.substr(slash);
  // The port follows the last ':' after an IPv6 literal's closing bracket.
  const auto bracket = authority.rfind(']');
  const auto colon = authority.rfind(':');
  std::string_view host = authority;
  // In "[::1]:8443/x" the last colon (5) is after the bracket (4), so a port follows; in "[::1]/x"
  // it is inside the literal and the port stays 443.
  if (colon != std::string_view::npos && (bracket == std::string_view::npos || colon > bracket)) {
    const auto port = PortOf(authority.substr(colon + 1));
    if (!port) return std::nullopt;
    parsed.port = *port;
    host = authority.substr(0, colon);
  }
  if (!IsValidHost(host) || !IsValidPath(parsed.path)) return std::nullopt;
  parsed.host = std::string(host);
  return parsed;
}

}  // namespace CommChannel

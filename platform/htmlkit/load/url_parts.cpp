/*
 * Splits an http or https URL by cutting views off its front: scheme, fragment, authority, then
 * path. Host and port come out of the authority, and any part that fails its check ends the parse
 * with nullopt.
 */
#include "platform/htmlkit/load/url_parts.h"

#include "platform/htmlkit/dom/ascii.h"
#include "platform/htmlkit/dom/url.h"

#include <charconv>

namespace platform::htmlkit {

std::optional<HttpUrl> ParseHttpUrl(std::string_view url) {
  HttpUrl parts;
  const std::string scheme = UrlScheme(url);
  if (scheme == "https") {
    parts.secure = true;
  } else if (scheme != "http") {
    return std::nullopt;
  }
  std::string_view rest = url.substr(scheme.size() + 1);
  if (!rest.starts_with("//")) return std::nullopt;
  rest.remove_prefix(2);
  // The fragment goes first, so a slash, question mark or @ inside it cannot shift the later cuts.
  rest = rest.substr(0, rest.find('#'));
  const std::size_t path_start = rest.find_first_of("/?");
  std::string_view authority = rest.substr(0, path_start);
  std::string_view path = path_start == std::string_view::npos ? std::string_view() : rest.substr(path_start);
  if (authority.empty() || authority.find('@') != std::string_view::npos) return std::nullopt;

  std::string_view host = authority;
  std::string_view port;
  // Brackets keep the colons of an IPv6 address apart from the port's: "[::1]:8080" gives host
  // "::1" and port "8080".
  if (authority.front() == '[') {
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    host = authority.substr(1, close - 1);
    const std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return std::nullopt;
      port = after.substr(1);
    }
  } else if (const std::size_t colon = authority.rfind(':'); colon != std::string_view::npos) {
    host = authority.substr(0, colon);
    port = authority.substr(colon + 1);
  }
  if (host.empty()) return std::nullopt;
  parts.host = ascii::ToLower(host);
  parts.port = parts.secure ? 443 : 80;
  if (!port.empty()) {
    unsigned number = 0;
    const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), number);
    // The end check refuses "80x", where the number parses but text is left over.
    if (error != std::errc() || end != port.data() + port.size() || number == 0 || number > 65535) {
      return std::nullopt;
    }
    parts.port = static_cast<std::uint16_t>(number);
  }
  // A bare query gets a slash: "?q=1" becomes "/?q=1".
  parts.path = path.empty() ? "/" : path.front() == '?' ? "/" + std::string(path) : std::string(path);
  return parts;
}

}  // namespace platform::htmlkit

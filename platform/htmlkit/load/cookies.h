#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::htmlkit {

// A cookie a server set. It belongs to the host that set it and to a path
// there; a cookie is never sent to another host.
struct Cookie {
  std::string name;
  std::string value;
  std::string host;
  std::string path;
  std::int64_t expiration = 0;  // seconds since 1970-01-01 UTC
  bool secure = false;          // sent over https only
};

// The program's cookie store, reached by the kit's loads.
struct CookieHooks {
  // The value of the Cookie header for a request to a host and path ("" for
  // none); `secure`: the request goes over https, and may carry secure cookies.
  std::function<std::string(std::string_view host, std::string_view path, bool secure)> build;
  // A cookie an answer set.
  std::function<void(const Cookie& cookie)> store;
};

// Cookies that live for the program's session only are kept this long.
inline constexpr std::int64_t kSessionCookieSeconds = 24 * 60 * 60;

// Where an answer that sets cookies came from.
struct CookieOrigin {
  std::string_view host;
  std::string_view request_path;
  bool https = false;
};

// The cookie of one Set-Cookie header value of an answer; nullopt when it
// names no cookie, gives a Max-Age past the 64-bit range, or is Secure but
// came over plain http (where anyone on the way could have set it). The
// Domain attribute is not honoured: the cookie stays with the host that set
// it. Name and value are the bytes sent, spaces around them trimmed.
std::optional<Cookie> ParseSetCookie(std::string_view header_value, const CookieOrigin& origin, std::int64_t now);

// The cookies of an answer's header lines.
std::vector<Cookie> CookiesOfAnswer(const std::vector<std::string>& header_lines, const CookieOrigin& origin,
                                    std::int64_t now);

}  // namespace platform::htmlkit

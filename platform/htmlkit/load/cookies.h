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
};

// The program's cookie store, reached by the kit's loads.
struct CookieHooks {
  // The value of the Cookie header for a request to a host and path ("" for none).
  std::function<std::string(std::string_view host, std::string_view path)> build;
  // A cookie an answer set.
  std::function<void(const Cookie& cookie)> store;
};

// Cookies that live for the program's session only are kept this long.
inline constexpr std::int64_t kSessionCookieSeconds = 24 * 60 * 60;

// The cookie of one Set-Cookie header value of an answer from `host` for
// `request_path`; nullopt when it names no cookie, or gives a Max-Age past
// the 64-bit range. The Domain attribute is not honoured: the cookie stays
// with the host that set it.
std::optional<Cookie> ParseSetCookie(std::string_view header_value, std::string_view host,
                                     std::string_view request_path, std::int64_t now);

// The cookies of an answer's header lines.
std::vector<Cookie> CookiesOfAnswer(const std::vector<std::string>& header_lines, std::string_view host,
                                    std::string_view request_path, std::int64_t now);

}  // namespace platform::htmlkit

/*
 * Turns the Set-Cookie lines of an HTTP answer into cookies. CookiesOfAnswer picks the lines by
 * name and passes what follows to ParseSetCookie, which starts from defaults taken from the
 * request's origin and lets attributes override them. A refused cookie is left out without
 * affecting the others.
 */
#include "platform/htmlkit/load/cookies.h"

#include "platform/htmlkit/dom/ascii.h"
#include "platform/http/http_date.h"

#include <charconv>
#include <limits>

namespace platform::htmlkit {
namespace {

// The path a cookie without a Path attribute gets: the request path up to
// its last '/'.
std::string DefaultPath(std::string_view request_path) {
  // The query goes first, so its slashes do not count: /a/b?x=/c gives /a.
  request_path = request_path.substr(0, request_path.find('?'));
  const std::size_t slash = request_path.rfind('/');
  if (slash == std::string_view::npos || slash == 0) return "/";
  return std::string(request_path.substr(0, slash));
}

std::int64_t AddClamped(std::int64_t now, std::int64_t seconds) {
  // Zero or less means already expired. The next test subtracts because adding first could
  // overflow.
  if (seconds <= 0) return now - 1;
  if (seconds > std::numeric_limits<std::int64_t>::max() - now) return std::numeric_limits<std::int64_t>::max();
  return now + seconds;
}

}  // namespace

std::optional<Cookie> ParseSetCookie(std::string_view header_value, const CookieOrigin& origin, std::int64_t now) {
  Cookie cookie;
  cookie.host = ascii::ToLower(origin.host);
  cookie.path = DefaultPath(origin.request_path);
  cookie.expiration = AddClamped(now, kSessionCookieSeconds);
  bool has_max_age = false;
  bool first = true;
  std::size_t pos = 0;
  // With <=, an empty header still runs once and is refused for having no name.
  while (pos <= header_value.size()) {
    std::size_t end = header_value.find(';', pos);
    if (end == std::string_view::npos) end = header_value.size();
    const std::string_view item = ascii::Trim(header_value.substr(pos, end - pos));
    pos = end + 1;
    const std::size_t equals = item.find('=');
    // Without '=', the whole item is the key, as for Secure.
    const std::string_view key = ascii::Trim(item.substr(0, equals));
    const std::string_view value =
        equals == std::string_view::npos ? std::string_view() : ascii::Trim(item.substr(equals + 1));
    if (first) {
      first = false;
      if (equals == std::string_view::npos || key.empty()) return std::nullopt;
      cookie.name = std::string(key);
      cookie.value = std::string(value);
      continue;
    }
    if (ascii::EqualsIgnoringCase(key, "path") && value.starts_with("/")) {
      cookie.path = std::string(value);
    } else if (ascii::EqualsIgnoringCase(key, "max-age")) {
      std::int64_t seconds = 0;
      const auto [at, error] = std::from_chars(value.data(), value.data() + value.size(), seconds);
      // A lifetime past any number is no lifetime to guess at: the cookie is refused.
      if (error == std::errc::result_out_of_range) return std::nullopt;
      // Only a complete number counts; 60x is ignored.
      if (error == std::errc() && at == value.data() + value.size()) {
        cookie.expiration = AddClamped(now, seconds);
        // Makes Max-Age win over Expires in either order: a later Expires is skipped, an earlier
        // one already overwritten.
        has_max_age = true;
      }
    } else if (ascii::EqualsIgnoringCase(key, "expires") && !has_max_age) {
      if (const auto when = platform::http::ParseHttpDate(value)) cookie.expiration = *when;
    } else if (ascii::EqualsIgnoringCase(key, "secure")) {
      cookie.secure = true;
    }
  }
  // Checked after the loop because Secure may stand anywhere among the attributes.
  if (cookie.secure && !origin.https) return std::nullopt;
  return cookie;
}

std::vector<Cookie> CookiesOfAnswer(const std::vector<std::string>& header_lines, const CookieOrigin& origin,
                                    std::int64_t now) {
  std::vector<Cookie> cookies;
  constexpr std::string_view kName = "set-cookie:";
  for (const std::string& line : header_lines) {
    if (line.size() <= kName.size() ||
        !ascii::EqualsIgnoringCase(std::string_view(line).substr(0, kName.size()), kName)) {
      continue;
    }
    if (auto cookie = ParseSetCookie(std::string_view(line).substr(kName.size()), origin, now)) {
      cookies.push_back(std::move(*cookie));
    }
  }
  return cookies;
}

}  // namespace platform::htmlkit

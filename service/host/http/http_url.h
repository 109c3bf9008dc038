#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace Veilpath {

// An absolute URL taken apart: "scheme://[user[:password]@]host[:port][/path][?query][#fragment]".
// User, password and fragment are matched but not kept. Throws
// kzr::exceptions::error {87, "Unable to crack the URL '%s' into components!"}
// for a text that is not such a URL, a port beyond 65535, or a text longer than
// kMaxUrlLength characters.
struct HttpUrl {
  explicit HttpUrl(std::wstring_view url);

  std::string scheme;      // as written ("https" and "HTTPS" differ)
  std::string host;        // a name, or an IPv6 literal in brackets
  std::uint16_t port = 0;  // 0: the scheme's default
  std::string path;        // without its leading "/"
  std::string query;       // without its "?"
};

// Longer texts are refused before they are matched.
inline constexpr std::size_t kMaxUrlLength = 2083;

}  // namespace Veilpath

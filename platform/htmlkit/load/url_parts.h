#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform::htmlkit {

// An http or https URL taken apart for a request.
struct HttpUrl {
  bool secure = false;
  std::string host;  // a name or an address literal (IPv6 without brackets)
  std::uint16_t port = 0;
  std::string path;  // with the query, without the fragment; "/" at least
};

// nullopt for every other scheme, for URLs that carry a user name or
// password, and for hosts or ports that do not parse.
std::optional<HttpUrl> ParseHttpUrl(std::string_view url);

}  // namespace platform::htmlkit

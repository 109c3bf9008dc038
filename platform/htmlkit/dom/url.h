#pragma once

#include <string>
#include <string_view>

namespace platform::htmlkit {

// The scheme of an absolute URL ("http", "res"), lower case; empty for a
// relative one.
std::string UrlScheme(std::string_view url);

// `url` made absolute against `base`: absolute URLs stay, "/x" keeps the
// base's scheme and host, anything else replaces the base's last path step.
std::string ResolveUrl(std::string_view base, std::string_view url);

}  // namespace platform::htmlkit

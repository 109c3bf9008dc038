/*
 * Reads URL schemes and joins relative URLs to a base by cutting strings; "." and ".." steps are
 * kept as written. ResolveUrl calls UrlScheme on both arguments, and without a scheme in the base
 * it returns the trimmed url unchanged.
 */
#include "platform/htmlkit/dom/url.h"

#include "platform/htmlkit/dom/ascii.h"

namespace platform::htmlkit {

std::string UrlScheme(std::string_view url) {
  for (std::size_t i = 0; i < url.size(); ++i) {
    const char c = url[i];
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (c == ':') return i > 0 ? ascii::ToLower(url.substr(0, i)) : std::string();
    if (!letter && !(i > 0 && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'))) break;
  }
  return {};
}

std::string ResolveUrl(std::string_view base, std::string_view url) {
  url = ascii::Trim(url);
  if (!UrlScheme(url).empty() || base.empty()) return std::string(url);
  const std::string scheme = UrlScheme(base);
  if (scheme.empty()) return std::string(url);
  // The part of the base that names the server: "http://host:port".
  std::size_t authority_end = scheme.size() + 1;
  if (base.substr(authority_end).starts_with("//")) {
    authority_end = base.find('/', authority_end + 2);
    if (authority_end == std::string_view::npos) authority_end = base.size();
  }
  if (url.starts_with("//")) return scheme + ":" + std::string(url);
  if (url.starts_with("/")) return std::string(base.substr(0, authority_end)) + std::string(url);
  // Query and fragment go first, so a '/' inside them is not taken for the last path step.
  std::string_view path = base.substr(0, base.find_first_of("?#"));
  const std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos || slash < authority_end) {
    const bool hierarchical = authority_end > scheme.size() + 1;
    return std::string(path.substr(0, authority_end)) + (hierarchical ? "/" : "") + std::string(url);
  }
  return std::string(path.substr(0, slash + 1)) + std::string(url);
}

}  // namespace platform::htmlkit

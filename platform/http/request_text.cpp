/*
 * Checks a request's verb, host, path and header lines byte by byte, and builds the origin text
 * that Perform puts in front of the path. Origin takes IPv6 brackets off through BareHost and puts
 * them back itself, so both spellings give one address. The functions keep no state and report a
 * refusal as false or nullopt.
 */
#include "platform/http/request_text.h"

#include <algorithm>

namespace platform::http::detail {
namespace {

bool IsAsciiAlnum(char c) noexcept {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool IsHostChar(char c) noexcept { return IsAsciiAlnum(c) || c == '-' || c == '.' || c == '_'; }

bool IsIpv6Char(char c) noexcept { return IsAsciiAlnum(c) || c == ':' || c == '.'; }

// RFC 9110 tchar.
bool IsTokenChar(char c) noexcept {
  return IsAsciiAlnum(c) || std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

}  // namespace

bool IsValidVerb(std::string_view verb) noexcept {
  return !verb.empty() && std::all_of(verb.begin(), verb.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
}

std::string_view BareHost(std::string_view host) noexcept {
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    return host.substr(1, host.size() - 2);
  }
  return host;
}

std::optional<std::string> Origin(bool secure, std::string_view host, unsigned port) {
  const std::string_view bare = BareHost(host);
  if (bare.empty() || port == 0 || port > 65535) {
    return std::nullopt;
  }
  const bool ipv6 = bare.find(':') != std::string_view::npos;
  const bool valid = ipv6 ? std::all_of(bare.begin(), bare.end(), IsIpv6Char)
                          : bare == host && std::all_of(bare.begin(), bare.end(), IsHostChar);
  if (!valid) {
    return std::nullopt;
  }
  std::string origin = secure ? "https://" : "http://";
  if (ipv6) {
    origin.append("[").append(bare).append("]");
  } else {
    origin.append(bare);
  }
  return origin.append(":").append(std::to_string(port));
}

bool IsValidPath(std::string_view path) noexcept {
  return !path.empty() && path.front() == '/' && std::none_of(path.begin(), path.end(), [](char c) {
    // Where char is signed, bytes from 0x80 up would be negative and count as control characters
    // without this cast; with it they pass.
    const auto byte = static_cast<unsigned char>(c);
    return byte <= 0x20 || byte == 0x7F || c == '#';
  });
}

bool IsValidHeaderLine(std::string_view line) noexcept {
  const std::size_t colon = line.find(':');
  // The first colon splits the line, so later ones belong to the value; a colon at 0 would leave
  // an empty name.
  if (colon == 0 || colon == std::string_view::npos) return false;
  const std::string_view name = line.substr(0, colon);
  const std::string_view value = line.substr(colon + 1);
  return std::all_of(name.begin(), name.end(), IsTokenChar) && std::none_of(value.begin(), value.end(), [](char c) {
           const auto byte = static_cast<unsigned char>(c);
           return (byte < 0x20 && c != '\t') || byte == 0x7F;
         });
}

std::string NoProxyHosts(std::string_view from_environment) {
  constexpr std::string_view kLoopback = "localhost,127.0.0.0/8,::1";
  const auto first = from_environment.find_first_not_of(" \t");
  const auto last = from_environment.find_last_not_of(" \t");
  if (first == std::string_view::npos) return std::string(kLoopback);
  const std::string_view listed = from_environment.substr(first, last - first + 1);
  // libcurl reads "*" (every host) only when it stands alone.
  if (listed == "*") return std::string(listed);
  return std::string(listed) + "," + std::string(kLoopback);
}

}  // namespace platform::http::detail

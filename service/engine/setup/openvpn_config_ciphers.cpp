#include "service/engine/setup/openvpn_config_ciphers.h"

#include "service/engine/common/text_helpers.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string_view>
#include <vector>

namespace Veilpath {
namespace {

// Their values are names, ':' between them ("?" marks an optional one).
constexpr std::array<std::string_view, 5> kCipherAndDigestDirectives{"cipher", "data-ciphers", "ncp-ciphers",
                                                                     "data-ciphers-fallback", "auth"};
// Their values are OpenSSL cipher strings: suites and aliases, '+' joins aliases.
constexpr std::array<std::string_view, 2> kTlsSuiteDirectives{"tls-cipher", "tls-ciphersuites"};

std::string Upper(std::string_view text) {
  std::string upper(text);
  std::ranges::transform(upper, upper.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return upper;
}

std::vector<std::string_view> Split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    const std::size_t end = text.find(separator, start);
    parts.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

bool NamesNoCipher(std::string_view item) {
  if (item.starts_with('?')) item.remove_prefix(1);
  return CompareNoCase(item, "none") == 0 || CompareNoCase(item, "null") == 0;
}

// eNULL, aNULL, NULL-SHA256, TLS-RSA-WITH-NULL-SHA256; ADH-*, AECDH-*,
// TLS-DH-anon-*; and the aliases made of nothing else.
bool AddsUnprotectedSuite(std::string_view item) {
  if (item.starts_with('!') || item.starts_with('-')) return false;  // it takes suites away
  if (item.starts_with('+')) item.remove_prefix(1);
  return std::ranges::any_of(Split(item, '+'), [](std::string_view alias) {
    const std::string upper = Upper(alias);
    return upper.find("NULL") != std::string::npos || upper.find("ANON") != std::string::npos ||
           upper.starts_with("ADH") || upper.starts_with("AECDH") || upper.starts_with("COMPLEMENTOF");
  });
}

}  // namespace

std::optional<std::string> ProtectionOffValue(const OpenVpnDirective& directive) {
  bool (*turns_off)(std::string_view) = nullptr;
  if (std::ranges::find(kCipherAndDigestDirectives, directive.name) != kCipherAndDigestDirectives.end()) {
    turns_off = NamesNoCipher;
  } else if (std::ranges::find(kTlsSuiteDirectives, directive.name) != kTlsSuiteDirectives.end()) {
    turns_off = AddsUnprotectedSuite;
  } else {
    return std::nullopt;
  }
  for (const std::string& parameter : directive.parameters) {
    for (const std::string_view item : Split(parameter, ':')) {
      if (turns_off(item)) return std::string(item);
    }
  }
  return std::nullopt;
}

}  // namespace Veilpath

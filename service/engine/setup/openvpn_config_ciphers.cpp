#include "service/engine/setup/openvpn_config_ciphers.h"

#include "service/engine/common/text_helpers.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <vector>

namespace Veilpath {
namespace {

// Their values are names, ':' between them ("?" marks an optional one).
constexpr std::array<std::string_view, 5> kCipherAndDigestDirectives{"cipher", "data-ciphers", "ncp-ciphers",
                                                                     "data-ciphers-fallback", "auth"};
// TLS 1.3's suites that encrypt and authenticate (AEAD), as OpenSSL names them;
// OpenVPN reads '-' as '_'. The integrity-only ones (TLS_SHA256_SHA256) are not among them.
constexpr std::array<std::string_view, 5> kAeadTls13Suites{"TLS_AES_256_GCM_SHA384", "TLS_AES_128_GCM_SHA256",
                                                           "TLS_CHACHA20_POLY1305_SHA256", "TLS_AES_128_CCM_SHA256",
                                                           "TLS_AES_128_CCM_8_SHA256"};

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

// eNULL, aNULL, NULL-SHA256, TLS-RSA-WITH-NULL-SHA256; ADH-*, AECDH-*,
// TLS-DH-anon-*; and the aliases made of nothing else. What other aliases
// bring in, the exclusions the engine appends take away.
bool AddsUnprotectedSuite(std::string_view item) {
  if (item.starts_with('!') || item.starts_with('-')) return false;  // it takes suites away
  if (item.starts_with('+')) item.remove_prefix(1);
  return std::ranges::any_of(Split(item, '+'), [](std::string_view alias) {
    const std::string upper = Upper(alias);
    return upper.find("NULL") != std::string::npos || upper.find("ANON") != std::string::npos ||
           upper.starts_with("ADH") || upper.starts_with("AECDH") || upper.starts_with("COMPLEMENTOF");
  });
}

bool IsAeadTls13Suite(std::string_view item) {
  std::string name(item);
  std::ranges::replace(name, '-', '_');
  return std::ranges::find(kAeadTls13Suites, name) != kAeadTls13Suites.end();
}

// The first ':'-separated item of the directive's values for which `refused` holds.
template <typename Refused>
std::optional<std::string> FirstItem(const OpenVpnDirective& directive, Refused refused) {
  for (const std::string& parameter : directive.parameters) {
    for (const std::string_view item : Split(parameter, ':')) {
      if (refused(item)) return std::string(item);
    }
  }
  return std::nullopt;
}

}  // namespace

bool NamesNoCipher(std::string_view name) {
  if (name.starts_with('?')) name.remove_prefix(1);
  return CompareNoCase(name, "none") == 0 || CompareNoCase(name, "null") == 0;
}

std::optional<RefusedCipher> CipherRefusal(const OpenVpnDirective& directive) {
  const auto refused = [&directive](std::string_view why, auto refuses) -> std::optional<RefusedCipher> {
    auto item = FirstItem(directive, refuses);
    if (!item) return std::nullopt;
    return RefusedCipher{why, std::move(*item)};
  };
  constexpr std::string_view kTurnsOff = " turns encryption or authentication off: ";
  if (std::ranges::find(kCipherAndDigestDirectives, directive.name) != kCipherAndDigestDirectives.end()) {
    return refused(kTurnsOff, NamesNoCipher);
  }
  if (directive.name == "tls-cipher") return refused(kTurnsOff, AddsUnprotectedSuite);
  if (directive.name == "tls-ciphersuites") {
    return refused(" allows only TLS 1.3's AEAD suites: ",
                   [](std::string_view suite) { return !IsAeadTls13Suite(suite); });
  }
  return std::nullopt;
}

bool ExcludeUnprotectedTlsSuites(OpenVpnDirective& directive) {
  if (directive.name != "tls-cipher" || directive.parameters.empty()) return false;
  std::string& suites = directive.parameters.front();
  if (suites.ends_with(kTlsCipherExclusions)) return false;
  suites += kTlsCipherExclusions;
  return true;
}

}  // namespace Veilpath

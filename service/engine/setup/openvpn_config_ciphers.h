#pragma once

#include "service/engine/setup/openvpn_config_parse.h"

#include <optional>
#include <string>
#include <string_view>

namespace Veilpath {

// A data-channel cipher or digest name that turns encryption or
// authentication off: "none" or "null", any case, also marked optional
// ("?none"). OpenVPN only warns about it and builds the tunnel.
bool NamesNoCipher(std::string_view name);

struct RefusedCipher {
  std::string_view why;  // follows the directive's name
  std::string item;      // the value refused
};

// Why the directive's ciphers, digests or TLS suites are refused: a cipher
// or digest named "none" (cipher, data-ciphers and its fallback, auth); a
// suite or alias that tls-cipher adds without encryption or without
// authentication (NULL, anonymous); in tls-ciphersuites anything but TLS 1.3's
// AEAD suites. None for any other directive or value; exclusions ("!aNULL")
// are fine.
std::optional<RefusedCipher> CipherRefusal(const OpenVpnDirective& directive);

// What tls-cipher ends with in the engine's form: OpenSSL's "!" takes the
// suites without encryption and without authentication away for good, whatever
// an alias before it ("ALL", "HIGH", "kEDH") brought in.
inline constexpr std::string_view kTlsCipherExclusions = ":!aNULL:!eNULL";

// Appends kTlsCipherExclusions to tls-cipher's value unless it already ends
// with them; true when it did. Any other directive stays as it is.
bool ExcludeUnprotectedTlsSuites(OpenVpnDirective& directive);

}  // namespace Veilpath

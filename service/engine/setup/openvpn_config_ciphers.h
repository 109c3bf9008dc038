#pragma once

#include "service/engine/setup/openvpn_config_parse.h"

#include <optional>
#include <string>

namespace Veilpath {

// The value with which the directive turns the tunnel's encryption or its
// authentication off: a data-channel cipher or digest named "none" (cipher,
// data-ciphers and its fallback, auth), or TLS suites it adds without
// encryption or without authentication (tls-cipher, tls-ciphersuites: NULL,
// anonymous). OpenVPN only warns about either and builds the tunnel. None for
// any other directive or value; exclusions ("!aNULL") are fine.
std::optional<std::string> ProtectionOffValue(const OpenVpnDirective& directive);

}  // namespace Veilpath

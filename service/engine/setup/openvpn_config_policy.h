#pragma once

#include "service/engine/setup/openvpn_config_parse.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// OpenVPN runs as root and reads a configuration the back end wrote: what it
// reads must neither run nor load code, open a control port, nor name a file
// to read or write. The engine parses the back end's text, keeps an
// allow-list of client directives and writes them out in its own plain form,
// so that OpenVPN reads exactly what was checked.
namespace Veilpath {

struct CheckedOpenVpnConfig {
  // What OpenVPN gets, inline blocks reduced to their PEM blocks, and the
  // text the engine writes for it; both empty when refused.
  std::vector<OpenVpnDirective> directives;
  std::string text;
  std::optional<OpenVpnConfigRefusal> refusal;  // the first line that is not allowed
};

// The most explicit-exit-notify may make OpenVPN wait, in seconds, once it
// is told to end: what the engine's stop grants a connected OpenVPN holds it.
inline constexpr int kMaxExitNotifySeconds = 2;

// Allowed directives are kept. Those the engine supplies itself on OpenVPN's
// command line (the server, the credential files, the cipher) are left out,
// inline or not. Anything else refuses the whole text: an unknown directive,
// one that names a file (certificates and keys only inline, as PEM text), a
// verbosity at which OpenVPN prints its keys, a cipher, digest or TLS suite
// that turns encryption or authentication off (also in a directive left
// out), a line OpenVPN might read otherwise, or one the engine could not
// write within OpenVPN's line length. What is kept is written with
// tls-cipher ending in kTlsCipherExclusions and explicit-exit-notify's count at
// most kMaxExitNotifySeconds; written out, it checks again to the same text.
CheckedOpenVpnConfig CheckOpenVpnConfig(std::string_view text);

// "OpenVPN configuration <file> refused, line <n>: <reason>: ", for the log.
std::wstring OpenVpnConfigRefusalText(std::wstring_view file, const OpenVpnConfigRefusal& refusal);

}  // namespace Veilpath

#pragma once

#include "service/engine/setup/openvpn_config_parse.h"

#include <string>
#include <vector>

namespace Veilpath {

// The directives in a plain form of the engine's own: one line each, single
// blanks between the words, each word in its shortest form (bare with
// escapes, double-quoted or single-quoted), inline blocks as "<name>", their
// text and "</name>". No line is longer than the line it was read from, and
// reading the text again gives the same directives. The names must be
// directive names, not tags or comments.
std::string WriteOpenVpnConfig(const std::vector<OpenVpnDirective>& directives);

}  // namespace Veilpath

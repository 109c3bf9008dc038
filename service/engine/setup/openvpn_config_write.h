#pragma once

#include "service/engine/setup/openvpn_config_parse.h"

#include <string>

namespace Veilpath {

// One directive in a plain form of the engine's own: one line, single blanks
// between the words, each word in its shortest form (bare with escapes,
// double-quoted or single-quoted), or an inline block as "<name>", its text
// and "</name>". Reading the lines again gives the same directive. A word is
// never longer than the form it was read in, but the line may be: words the
// text had side by side ("a"b) are written apart. The name must be a
// directive name, not a tag or a comment.
std::string WriteOpenVpnDirective(const OpenVpnDirective& directive);

}  // namespace Veilpath

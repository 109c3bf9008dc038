#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace Veilpath {

// The PEM blocks of a text ("-----BEGIN <label>-----", lines of base64 or hex,
// "-----END <label>-----"), each line trimmed and ending in "\n". Text around
// the blocks (comments, a certificate's printed form) is left out, as the
// readers of certificates and keys skip it. Nothing when the text holds no
// block, or a block is broken or carries headers.
std::optional<std::string> PemBlocks(std::string_view text);

}  // namespace Veilpath

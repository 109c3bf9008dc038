#pragma once

#include "platform/os/utf8.h"

// The UTF-8 and wide-text coding shared by the text conversions and the log;
// platform/os/utf8.h holds it.
namespace Veilpath::unicode {

inline constexpr char32_t kReplacement = platform::os::kReplacementCharacter;

using platform::os::utf8::AppendUtf16Le;
using platform::os::utf8::AppendUtf8;
using platform::os::utf8::Decoded;
using platform::os::utf8::DecodeUtf8;
using platform::os::utf8::DecodeWide;

}  // namespace Veilpath::unicode

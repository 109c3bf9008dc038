#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The UTF-8 and wide-text coding shared by the text conversions and the log.
namespace Veilpath::unicode {

inline constexpr char32_t kReplacement = 0xFFFD;

// One decoded character and how many input units it took; a length of 0
// marks an invalid sequence at that place.
struct Decoded {
  char32_t code_point = 0;
  std::size_t length = 0;
};

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
Decoded DecodeUtf8(std::string_view text, std::size_t pos) noexcept;

// One character of wide text; a surrogate pair (wide text filled from UTF-16)
// is joined. A lone surrogate or a value above U+10FFFF reads as U+FFFD.
Decoded DecodeWide(std::wstring_view text, std::size_t pos) noexcept;

void AppendUtf8(std::string& out, char32_t code_point);
void AppendUtf16Le(std::string& out, char32_t code_point);

}  // namespace Veilpath::unicode

#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

// Wide text (one code point per wchar_t) to and from UTF-8 and UTF-16LE bytes,
// independent of the process locale.
//
// Invalid input never throws and is never dropped silently:
// - UTF-8: every byte that does not start a complete, shortest-form sequence of
//   a code point (not a surrogate, not above U+10FFFF) reads as one U+FFFD, and
//   reading goes on at the next byte ("\xC0\xAF" gives two, "\xE2\x82" two).
// - Wide text: a surrogate pair (wide text filled from UTF-16) is joined; a lone
//   surrogate or a value above U+10FFFF writes as U+FFFD.
// - UTF-16LE: a lone surrogate reads as U+FFFD; an odd trailing byte is ignored.
namespace platform::os {

inline constexpr char32_t kReplacementCharacter = 0xFFFD;

std::wstring WideFromUtf8(std::string_view utf8);
std::string Utf8FromWide(std::wstring_view text);

// The bytes, low byte first, without a byte-order mark.
std::string Utf16LeFromWide(std::wstring_view text);
std::wstring WideFromUtf16Le(std::span<const std::uint8_t> bytes);
std::wstring WideFromUtf16Le(std::string_view bytes);

// A wide path as the file system sees it: its UTF-8 bytes, whatever the process
// locale (std::filesystem would convert wide text through the locale).
std::filesystem::path PathFromWide(std::wstring_view path);

// The steps behind the conversions, for code pages built on them.
namespace utf8 {

// One decoded character and how many input units it took; a length of 0 marks
// an invalid sequence at that place.
struct Decoded {
  char32_t code_point = 0;
  std::size_t length = 0;
};

// The UTF-8 sequence at text[pos] (pos < size).
Decoded DecodeUtf8(std::string_view text, std::size_t pos) noexcept;

// The character of wide text at text[pos] (pos < size): never length 0; a lone
// surrogate or a value above U+10FFFF reads as U+FFFD. Inline, as the
// encoder below: long lists of texts go through them character by character.
inline Decoded DecodeWide(std::wstring_view text, std::size_t pos) noexcept {
  const auto unit = static_cast<char32_t>(text[pos]);
  if (unit > 0x10FFFF) return {kReplacementCharacter, 1};
  if (unit < 0xD800 || unit > 0xDFFF) return {unit, 1};
  if (unit <= 0xDBFF && pos + 1 < text.size()) {
    const auto low = static_cast<char32_t>(text[pos + 1]);
    if (low >= 0xDC00 && low <= 0xDFFF) return {0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00), 2};
  }
  return {kReplacementCharacter, 1};
}

// `code_point` must be a valid code point (as DecodeWide gives).
void AppendUtf8(std::string& out, char32_t code_point);

// Its UTF-16 units into `out`; how many (1 or 2).
inline std::size_t EncodeUtf16(char32_t code_point, std::span<char16_t, 2> out) noexcept {
  if (code_point < 0x10000) {
    out[0] = static_cast<char16_t>(code_point);
    return 1;
  }
  const char32_t offset = code_point - 0x10000;
  out[0] = static_cast<char16_t>(0xD800 + (offset >> 10));
  out[1] = static_cast<char16_t>(0xDC00 + (offset & 0x3FF));
  return 2;
}
void AppendUtf16Le(std::string& out, char32_t code_point);

}  // namespace utf8
}  // namespace platform::os

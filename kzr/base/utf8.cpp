/*
 * Converts between UTF-8 and wide text, with one wide unit for each code point. Neither direction
 * fails: input that is not a valid code point becomes U+FFFD and the conversion goes on. Decoding
 * works through a position that DecodeOne moves forward by at least one byte, which is what ends
 * the loop in WideFromUtf8.
 */
#include "kzr/base/utf8.h"

#include <cstdint>

namespace kzr::base {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool IsContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// Decodes one code point at text[pos] and advances pos past what it used.
char32_t DecodeOne(std::string_view text, std::size_t& pos) {
  // The caller must make sure that pos is inside the text, since the lead byte is read unchecked.
  const auto lead = static_cast<unsigned char>(text[pos++]);
  if (lead < 0x80) return lead;
  // Lead byte: how many continuation bytes follow, its payload bits, and the
  // smallest value that needs this length (shorter encodings are overlong).
  std::size_t extra = 0;
  char32_t value = 0;
  char32_t minimum = 0;
  if ((lead & 0xE0) == 0xC0) {
    extra = 1;
    value = lead & 0x1Fu;
    minimum = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    extra = 2;
    value = lead & 0x0Fu;
    minimum = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    extra = 3;
    value = lead & 0x07u;
    minimum = 0x10000;
  } else {
    return kReplacement;
  }
  for (std::size_t i = 0; i < extra; ++i) {
    // The byte that breaks a sequence is not consumed, so it is decoded again as a lead byte: C3
    // 41 gives U+FFFD and then "A".
    if (pos >= text.size() || !IsContinuation(static_cast<unsigned char>(text[pos])))
      return kReplacement;
    // Each continuation byte adds six bits: E2 82 AC goes from 0x02 to 0x82 to 0x20AC.
    value = (value << 6) | (static_cast<unsigned char>(text[pos++]) & 0x3Fu);
  }
  const bool surrogate = value >= 0xD800 && value <= 0xDFFF;
  // C0 80 decodes to 0, below the minimum 0x80 for two bytes, so it is refused as overlong.
  if (value < minimum || value > 0x10FFFF || surrogate) return kReplacement;
  return value;
}

}  // namespace

std::wstring WideFromUtf8(std::string_view text) {
  std::wstring wide;
  // A code point uses at least one byte, so the byte count is enough room.
  wide.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) wide.push_back(static_cast<wchar_t>(DecodeOne(text, pos)));
  return wide;
}

std::string Utf8FromWide(std::wstring_view text) {
  std::string utf8;
  utf8.reserve(text.size());
  for (const wchar_t unit : text) {
    auto code = static_cast<std::uint32_t>(unit);
    // Surrogates and values above 0x10FFFF have no UTF-8 form; the replacement takes the
    // three-byte branch below.
    if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) code = kReplacement;
    if (code < 0x80) {
      utf8.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
      utf8.push_back(static_cast<char>(0xC0 | (code >> 6)));
      utf8.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
      utf8.push_back(static_cast<char>(0xE0 | (code >> 12)));
      utf8.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
      utf8.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
      utf8.push_back(static_cast<char>(0xF0 | (code >> 18)));
      utf8.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
      utf8.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
      utf8.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
  }
  return utf8;
}

}  // namespace kzr::base

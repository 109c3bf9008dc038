/*
 * Converts text between wide strings, UTF-8 and UTF-16LE one character at a time: a loop decodes
 * the character at its position, appends it in the other form and moves on by the units it took.
 * The decoders do all the checking and the loops put U+FFFD where they find nothing valid, so the
 * conversions report no errors. The encoders check nothing and rely on getting a valid code point.
 */
#include "platform/os/utf8.h"

#include <array>

namespace platform::os {
namespace utf8 {
namespace {

constexpr bool IsSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDFFF; }
constexpr bool IsContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

}  // namespace

Decoded DecodeUtf8(std::string_view text, std::size_t pos) noexcept {
  const auto lead = static_cast<unsigned char>(text[pos]);
  if (lead < 0x80) return {lead, 1};
  // Sequence length, payload bits of the lead byte and the smallest code point
  // of that length (anything below is an overlong form).
  std::size_t length = 0;
  char32_t code_point = 0;
  char32_t minimum = 0;
  if ((lead & 0xE0) == 0xC0) {
    length = 2, code_point = lead & 0x1Fu, minimum = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, code_point = lead & 0x0Fu, minimum = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, code_point = lead & 0x07u, minimum = 0x10000;
  } else {
    return {};
  }
  // With pos < size the subtraction cannot wrap; a sequence cut off by the end of the text is
  // refused before its missing bytes are read.
  if (text.size() - pos < length) return {};
  for (std::size_t i = 1; i < length; ++i) {
    const auto byte = static_cast<unsigned char>(text[pos + i]);
    if (!IsContinuation(byte)) return {};
    // Each further byte adds six bits: E2 82 AC starts with 2, becomes 0x82, then 0x20AC.
    code_point = (code_point << 6) | (byte & 0x3Fu);
  }
  // Bytes of the right shape can still spell no character: ED A0 80 gives the surrogate 0xD800 and
  // F4 90 80 80 gives 0x110000.
  if (code_point < minimum || code_point > 0x10FFFF || IsSurrogate(code_point)) return {};
  return {code_point, length};
}

void AppendUtf8(std::string& out, char32_t c) {
  const auto put = [&out](char32_t byte) { out.push_back(static_cast<char>(static_cast<unsigned char>(byte))); };
  if (c < 0x80) {
    put(c);
  } else if (c < 0x800) {
    put(0xC0 | (c >> 6)), put(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    put(0xE0 | (c >> 12)), put(0x80 | ((c >> 6) & 0x3F)), put(0x80 | (c & 0x3F));
  } else {
    put(0xF0 | (c >> 18)), put(0x80 | ((c >> 12) & 0x3F)), put(0x80 | ((c >> 6) & 0x3F)), put(0x80 | (c & 0x3F));
  }
}

// U+1F600 becomes the units D83D DE00 and so the bytes 3D D8 00 DE.
void AppendUtf16Le(std::string& out, char32_t c) {
  std::array<char16_t, 2> units{};
  const std::size_t count = EncodeUtf16(c, units);
  for (std::size_t i = 0; i < count; ++i) {
    out.push_back(static_cast<char>(units[i] & 0xFF));
    out.push_back(static_cast<char>((units[i] >> 8) & 0xFF));
  }
}

}  // namespace utf8

std::wstring WideFromUtf8(std::string_view text) {
  std::wstring out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    const utf8::Decoded decoded = utf8::DecodeUtf8(text, pos);
    out.push_back(static_cast<wchar_t>(decoded.length == 0 ? kReplacementCharacter : decoded.code_point));
    // An invalid sequence has length 0; stepping one byte keeps the loop moving and lets the next
    // byte start a character of its own.
    pos += decoded.length == 0 ? 1 : decoded.length;
  }
  return out;
}

std::string Utf8FromWide(std::wstring_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    const utf8::Decoded decoded = utf8::DecodeWide(text, pos);
    utf8::AppendUtf8(out, decoded.code_point);
    pos += decoded.length;
  }
  return out;
}

std::string Utf16LeFromWide(std::wstring_view text) {
  std::string out;
  out.reserve(text.size() * 2);
  for (std::size_t pos = 0; pos < text.size();) {
    const utf8::Decoded decoded = utf8::DecodeWide(text, pos);
    utf8::AppendUtf16Le(out, decoded.code_point);
    pos += decoded.length;
  }
  return out;
}

std::wstring WideFromUtf16Le(std::span<const std::uint8_t> bytes) {
  const std::size_t count = bytes.size() / 2;
  const auto unit_at = [&bytes](std::size_t i) {
    return static_cast<char32_t>(bytes[2 * i] | static_cast<char32_t>(bytes[2 * i + 1]) << 8);
  };
  std::wstring out;
  out.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const char32_t unit = unit_at(i);
    // The bound keeps the last unit from looking for a partner past the end. A high surrogate
    // without a low one is replaced alone, and the unit after it is read in its own turn.
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < count) {
      const char32_t low = unit_at(i + 1);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
        out.push_back(static_cast<wchar_t>(0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00)));
        ++i;
        continue;
      }
    }
    const bool lone_surrogate = unit >= 0xD800 && unit <= 0xDFFF;
    out.push_back(static_cast<wchar_t>(lone_surrogate ? kReplacementCharacter : unit));
  }
  return out;
}

std::filesystem::path PathFromWide(std::wstring_view path) { return std::filesystem::path(Utf8FromWide(path)); }

std::wstring WideFromUtf16Le(std::string_view bytes) {
  return WideFromUtf16Le(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

}  // namespace platform::os

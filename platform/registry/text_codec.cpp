/*
 * Converts between wide strings, which hold one whole code point per wchar_t, and UTF-16LE or
 * UTF-8 bytes. No direction reports an error: whatever is not a valid code point or sequence
 * becomes U+FFFD, so damaged input still gives text but does not survive a round trip. Both
 * encoders filter their input through ValidCodePoint, while the decoders check sequences
 * themselves.
 */
#include "platform/registry/text_codec.h"

namespace platform::registry {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Where wchar_t is signed, a negative unit turns into a huge char32_t, so the upper bound catches
// it too.
char32_t ValidCodePoint(wchar_t unit) {
  const auto code = static_cast<char32_t>(unit);
  const bool surrogate = code >= 0xD800 && code <= 0xDFFF;
  return surrogate || code > 0x10FFFF ? kReplacement : code;
}

// Low byte first: 0x20AC is stored as AC 20.
void AppendUnit(std::vector<std::uint8_t>& out, char32_t unit) {
  out.push_back(static_cast<std::uint8_t>(unit & 0xFF));
  out.push_back(static_cast<std::uint8_t>((unit >> 8) & 0xFF));
}

}  // namespace

std::vector<std::uint8_t> EncodeUtf16Le(std::wstring_view text) {
  std::vector<std::uint8_t> out;
  out.reserve(text.size() * 2);
  for (const wchar_t unit : text) {
    const char32_t code = ValidCodePoint(unit);
    if (code < 0x10000) {
      AppendUnit(out, code);
    } else {
      // Code points above U+FFFF need a surrogate pair. For U+1F600 the offset is 0xF600: its
      // upper bits 0x3D give D83D and its lower ten bits 0x200 give DE00.
      const char32_t offset = code - 0x10000;
      AppendUnit(out, 0xD800 + (offset >> 10));
      AppendUnit(out, 0xDC00 + (offset & 0x3FF));
    }
  }
  return out;
}

// Any terminator in the bytes is decoded like other units, and an odd last byte is ignored because
// count rounds down.
std::wstring DecodeUtf16Le(std::span<const std::uint8_t> bytes) {
  std::wstring out;
  out.reserve(bytes.size() / 2);
  const std::size_t count = bytes.size() / 2;
  for (std::size_t i = 0; i < count; ++i) {
    const char32_t unit = bytes[2 * i] | static_cast<char32_t>(bytes[2 * i + 1]) << 8;
    // A high surrogate is joined only with a low one right after it; D83D DE00 gives U+1F600
    // again. Without a partner it falls through to U+FFFD, and the next unit is decoded on its
    // own.
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < count) {
      const char32_t low = bytes[2 * i + 2] | static_cast<char32_t>(bytes[2 * i + 3]) << 8;
      if (low >= 0xDC00 && low <= 0xDFFF) {
        out.push_back(static_cast<wchar_t>(0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00)));
        ++i;
        continue;
      }
    }
    const bool lone_surrogate = unit >= 0xD800 && unit <= 0xDFFF;
    out.push_back(static_cast<wchar_t>(lone_surrogate ? kReplacement : unit));
  }
  return out;
}

std::string EncodeUtf8(std::wstring_view text) {
  std::string out;
  out.reserve(text.size());
  for (const wchar_t unit : text) {
    const char32_t code = ValidCodePoint(unit);
    if (code < 0x80) {
      out.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (code >> 6)));
      out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
      // U+20AC splits into 2, 0x02 and 0x2C, which gives E2 82 AC.
      out.push_back(static_cast<char>(0xE0 | (code >> 12)));
      out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (code >> 18)));
      out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
  }
  return out;
}

std::wstring DecodeUtf8(std::string_view bytes) {
  std::wstring out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    // Sequence length, bits of the lead byte and the smallest code point of that length.
    std::size_t length = 0;
    char32_t code = 0;
    char32_t minimum = 0;
    if (lead < 0x80) {
      length = 1;
      code = lead;
    } else if ((lead & 0xE0) == 0xC0) {
      length = 2;
      code = lead & 0x1Fu;
      minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
      length = 3;
      code = lead & 0x0Fu;
      minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
      length = 4;
      code = lead & 0x07u;
      minimum = 0x10000;
    }
    // A stray continuation byte matches no lead pattern and keeps length 0. The size check must
    // come before the loop, which reads up to length - 1 bytes past the lead.
    bool valid = length != 0 && i + length <= bytes.size();
    for (std::size_t k = 1; valid && k < length; ++k) {
      const auto next = static_cast<unsigned char>(bytes[i + k]);
      valid = (next & 0xC0) == 0x80;
      code = (code << 6) | (next & 0x3Fu);
    }
    // The minimum rejects overlong forms: C0 AF would decode to 0x2F, below the 0x80 that two
    // bytes must reach.
    valid = valid && code >= minimum && code <= 0x10FFFF && !(code >= 0xD800 && code <= 0xDFFF);
    out.push_back(static_cast<wchar_t>(valid ? code : kReplacement));
    // After an error only one byte is skipped, so a valid character right behind it is still
    // found. A cut-off E2 82 therefore gives two U+FFFD.
    i += valid ? length : 1;
  }
  return out;
}

}  // namespace platform::registry

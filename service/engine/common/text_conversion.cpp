/*
 * Converts text by code page: UTF-8 is passed to the platform helpers, while the two single-byte
 * pages are mapped here character by character. The pointer overloads settle null and length
 * questions and then call the view overloads, which do the work. WidenBytes stands apart as a
 * tolerant decoder that mixes UTF-8 and Latin-1 within one input, with NarrowBytes as its
 * counterpart.
 */
#include "service/engine/common/text_conversion.h"

#include "kzr/exceptions/exceptions.h"
#include "platform/os/utf8.h"

#include <algorithm>
#include <array>

namespace Veilpath {
namespace {

namespace utf8 = platform::os::utf8;

// Windows-1252 bytes 0x80-0x9F; the five unassigned bytes keep their C1 value.
constexpr std::array<char16_t, 32> kWindows1252High = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                                       0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                                       0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                                       0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

bool IsSingleByteCodePage(std::uint32_t code_page) {
  return code_page == kCodePageWindows1252 || code_page == kCodePageLatin1;
}

char32_t SingleByteToChar(std::uint32_t code_page, unsigned char byte) {
  // Only 0x80 to 0x9F differ between the two pages: byte 0x80 becomes U+20AC in 1252 but U+0080 in
  // Latin-1.
  if (code_page == kCodePageWindows1252 && byte >= 0x80 && byte < 0xA0) return kWindows1252High[byte - 0x80u];
  return byte;
}

char CharToSingleByte(std::uint32_t code_page, char32_t c) {
  // These ranges have the same value in both pages; Latin-1 also takes 0x80 to 0x9F unchanged,
  // which 1252 must look up.
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF) || (code_page == kCodePageLatin1 && c <= 0xFF)) {
    return static_cast<char>(static_cast<unsigned char>(c));
  }
  if (code_page == kCodePageWindows1252) {
    const auto* found = std::find(kWindows1252High.begin(), kWindows1252High.end(), c);
    // The index in the table gives the byte back: U+20AC sits at 0 and yields 0x80, U+2122 sits at
    // 25 and yields 0x99. Unassigned bytes such as 0x81 are in the table too, so they survive a
    // round trip.
    if (found != kWindows1252High.end()) return static_cast<char>(0x80 + (found - kWindows1252High.begin()));
  }
  return '?';
}

}  // namespace

std::string to_narrow(std::wstring_view text, std::uint32_t code_page) {
  if (code_page == kCodePageUtf8) return platform::os::Utf8FromWide(text);
  if (!IsSingleByteCodePage(code_page)) return {};
  std::string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    const utf8::Decoded decoded = utf8::DecodeWide(text, pos);
    out.push_back(CharToSingleByte(code_page, decoded.code_point));
    // Advancing by the decoded length makes a character spread over several wide units give one
    // output byte, not one per unit.
    pos += decoded.length;
  }
  return out;
}

std::string to_narrow(const wchar_t* text, std::uint32_t code_page) {
  if (text == nullptr) return {};
  return to_narrow(std::wstring_view(text), code_page);
}

std::string to_narrow(const wchar_t* text) {
  // Unlike the overload with a code page, this one treats null as a caller's error.
  if (text == nullptr) throw kzr::exceptions::fatal("to_narrow<wchar_t> invalid arguments");
  return to_narrow(std::wstring_view(text), kCodePageUtf8);
}

std::wstring to_wide(std::string_view text, std::uint32_t code_page) {
  if (code_page == kCodePageUtf8) return platform::os::WideFromUtf8(text);
  if (!IsSingleByteCodePage(code_page)) return {};
  std::wstring out;
  out.reserve(text.size());
  for (const char byte : text) {
    // The cast to unsigned char stops a byte from 0x80 up from being sign-extended where char is
    // signed.
    out.push_back(static_cast<wchar_t>(SingleByteToChar(code_page, static_cast<unsigned char>(byte))));
  }
  return out;
}

std::wstring to_wide(const char* text, std::ptrdiff_t length, std::uint32_t code_page) {
  if (text == nullptr) {
    if (length != 0) throw kzr::exceptions::fatal("to_wide<char> invalid arguments");
    return {};
  }
  // Any negative length, not just -1, reads up to the terminator. A length of 0 or more is taken
  // as given, embedded NULs included.
  if (length < 0) return to_wide(std::string_view(text), code_page);
  return to_wide(std::string_view(text, static_cast<std::size_t>(length)), code_page);
}

std::wstring WidenBytes(std::string_view bytes) {
  std::wstring out;
  out.reserve(bytes.size());
  for (std::size_t pos = 0; pos < bytes.size();) {
    const utf8::Decoded decoded = utf8::DecodeUtf8(bytes, pos);
    // A byte that starts no valid sequence keeps its value as a Latin-1 character.
    const char32_t c = decoded.length == 0 ? static_cast<unsigned char>(bytes[pos]) : decoded.code_point;
    out.push_back(static_cast<wchar_t>(c));
    // An invalid byte reports length 0, so the step is forced to 1 or the loop would never end.
    // Bytes 41 E9 42 give "A", U+00E9, "B", and the valid pair C3 A9 gives U+00E9 as well.
    pos += decoded.length == 0 ? 1 : decoded.length;
  }
  return out;
}

// A byte that WidenBytes took as Latin-1 does not return unchanged: a lone E9 goes out as C3 A9.
std::string NarrowBytes(std::wstring_view text) { return platform::os::Utf8FromWide(text); }

}  // namespace Veilpath

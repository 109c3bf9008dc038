#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Conversions between wide text and narrow code pages.
//
// Code pages known here: 65001 (UTF-8), 1252 (Windows Western) and 28591
// (ISO 8859-1, Latin-1). Any other code page converts to an empty text.
// Into 1252 and 28591 a character the code page cannot show becomes "?"
// (never a look-alike "best fit" character). Invalid UTF-8 input reads as
// U+FFFD per bad byte; a lone surrogate in wide text writes as U+FFFD.
namespace Veilpath {

inline constexpr std::uint32_t kCodePageUtf8 = 65001;
inline constexpr std::uint32_t kCodePageWindows1252 = 1252;
inline constexpr std::uint32_t kCodePageLatin1 = 28591;

// Never throws for bad input: an empty text or an unknown code page gives "".
std::string to_narrow(std::wstring_view text, std::uint32_t code_page = kCodePageUtf8);
// A null pointer gives "".
std::string to_narrow(const wchar_t* text, std::uint32_t code_page);
// UTF-8 up to the terminator; a null pointer throws kzr::exceptions::fatal.
std::string to_narrow(const wchar_t* text);

std::wstring to_wide(std::string_view text, std::uint32_t code_page = kCodePageUtf8);
// length -1 reads up to the terminator; a null pointer with a non-zero
// length throws kzr::exceptions::fatal, with length 0 it gives "".
std::wstring to_wide(const char* text, std::ptrdiff_t length, std::uint32_t code_page = kCodePageUtf8);

// Bytes from the backend, OpenVPN and the driver tools to wide text. Bytes
// below 0x80 keep their value; a valid UTF-8 sequence (what the backend's
// texts are) becomes its character; any other byte from 0x80 up becomes the
// Latin-1 character of the same value, so nothing is lost or replaced. A
// sequence cut at the end of the input counts as invalid bytes.
std::wstring WidenBytes(std::string_view bytes);

// The reverse of WidenBytes for texts sent back: characters below 0x80 keep
// their value and every other character is written as UTF-8, so a text that
// came in as UTF-8 goes out as the same bytes.
std::string NarrowBytes(std::wstring_view text);

}  // namespace Veilpath

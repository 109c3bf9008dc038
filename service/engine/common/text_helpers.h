#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace Veilpath {

// Standard base64 (RFC 4648 alphabet, "=" padding, no line breaks).
std::string Base64Encode(std::string_view bytes);

// 64 hexadecimal characters, high nibble first.
std::string HardwareIdToHex(std::span<const std::uint8_t, 32> id, bool lower_case);

std::string BytesToString(std::span<const std::uint8_t> bytes);

// Replaces every occurrence of `from`, left to right, in place; an empty
// `from` leaves the text unchanged.
void ReplaceAll(std::string& text, std::string_view from, std::string_view to);
void ReplaceAll(std::wstring& text, std::wstring_view from, std::wstring_view to);

// -1, 0 or 1: the common length compared after lower-casing with the current
// C locale (ASCII only in the classic locale), then the shorter text first.
int CompareNoCase(std::string_view a, std::string_view b);

// Order for maps keyed by names that compare without regard to case.
struct NoCaseLess {
  bool operator()(std::string_view a, std::string_view b) const { return CompareNoCase(a, b) < 0; }
};

// Whether one of the output's lines is exactly `line` (a carriage return
// before a line feed ends the line): a tool's own line, never text inside
// another.
bool HasLine(std::wstring_view output, std::wstring_view line);

// The part after the last "\", else after the last "/", else the whole text.
std::wstring SplitPathAtLastSeparator(std::wstring_view path);

}  // namespace Veilpath

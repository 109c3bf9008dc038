#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Narrow forms of wide text. The system's ANSI code page is UTF-8 here, so
// both give UTF-8 bytes (no terminating NUL; empty for an empty text).
std::string ToUtf8(std::wstring_view text);
std::string ToAnsi(std::wstring_view text);

// A decimal number and nothing else (leading zeros are digits) up to `max`;
// none for an empty text, any other character, or a larger number.
std::optional<std::uint32_t> DecimalNumber(std::wstring_view text, std::uint32_t max);

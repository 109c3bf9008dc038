#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

// A number as command words and the location setting carry it: its leading
// ASCII digits ("12x" is 12) within the 32-bit range. Nothing for a text that
// does not start with such a digit (a sign, a space, another script's digits,
// an empty text) or whose digits pass the range: what names no number is
// never read as 0, which stands for the optimal location.
std::optional<std::int32_t> LeadingNumber(std::wstring_view text);

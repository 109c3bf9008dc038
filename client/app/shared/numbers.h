#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

// A number read leniently, as command words and location ids are: its
// leading decimal digits, else 0 ("12x" is 12, "x" and "-3" are 0; digits
// beyond the 32-bit range read as 0).
std::int32_t LeadingNumber(std::wstring_view text);

// The same, except that digits beyond the 32-bit range are no number at all:
// what a remote command names is refused rather than read as another number.
std::optional<std::int32_t> LeadingNumberInRange(std::wstring_view text);

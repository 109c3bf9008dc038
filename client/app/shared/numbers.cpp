/*
 * Builds a number from the digits at the front of a text and stops at the first other character.
 */
#include "client/app/shared/numbers.h"

#include <limits>

std::optional<std::int32_t> LeadingNumber(std::wstring_view text) {
  if (text.empty() || text.front() < L'0' || text.front() > L'9') return std::nullopt;
  std::int64_t value = 0;
  for (const wchar_t c : text) {
    if (c < L'0' || c > L'9') break;
    value = value * 10 + (c - L'0');
    // Testing after each digit keeps the 64-bit value far from overflow: 2147483648 is refused at
    // its tenth digit.
    if (value > std::numeric_limits<std::int32_t>::max()) return std::nullopt;
  }
  return static_cast<std::int32_t>(value);
}

#include "client/app/shared/numbers.h"

#include <limits>

std::optional<std::int32_t> LeadingNumberInRange(std::wstring_view text) {
  std::int64_t value = 0;
  for (const wchar_t c : text) {
    if (c < L'0' || c > L'9') break;
    value = value * 10 + (c - L'0');
    if (value > std::numeric_limits<std::int32_t>::max()) return std::nullopt;
  }
  return static_cast<std::int32_t>(value);
}

std::int32_t LeadingNumber(std::wstring_view text) { return LeadingNumberInRange(text).value_or(0); }

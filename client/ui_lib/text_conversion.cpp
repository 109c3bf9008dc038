/*
 * Converts wide text to UTF-8 and parses strictly checked decimal numbers.
 */
#include "client/ui_lib/text_conversion.h"

#include "platform/os/utf8.h"

std::string ToUtf8(std::wstring_view text) { return platform::os::Utf8FromWide(text); }

std::string ToAnsi(std::wstring_view text) { return ToUtf8(text); }

std::optional<std::uint32_t> DecimalNumber(std::wstring_view text, std::uint32_t max) {
  if (text.empty()) return std::nullopt;
  // 64 bits hold any 32-bit max times ten plus a digit, so the check below sees the true value.
  std::uint64_t number = 0;
  for (const wchar_t c : text) {
    if (c < L'0' || c > L'9') return std::nullopt;
    number = number * 10 + static_cast<std::uint64_t>(c - L'0');
    if (number > max) return std::nullopt;  // before it could wrap
  }
  return static_cast<std::uint32_t>(number);
}

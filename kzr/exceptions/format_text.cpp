/*
 * Formats printf-style arguments into strings of the right length. The narrow version measures
 * first and then writes, while the wide one retries with a doubled buffer, because vswprintf does
 * not tell the length it needs.
 */
#include "kzr/exceptions/format_text.h"

#include <cstdio>
#include <cwchar>

namespace kzr::exceptions::detail {
namespace {
// Longest wide message we try to format; vswprintf cannot tell "too small"
// from a failed conversion, so growing stops here.
constexpr std::size_t kMaxWideLength = 64 * 1024;
}  // namespace

std::string FormatNarrowV(const char* format, std::va_list args) {
  if (format == nullptr) return {};
  std::va_list measure;
  // Formatting uses up a va_list, so measuring works on a copy and args stays fresh for the second
  // pass.
  va_copy(measure, args);
  const int length = std::vsnprintf(nullptr, 0, format, measure);
  va_end(measure);
  if (length <= 0) return {};
  // The extra character is for the terminator: "abc" needs 4, and the resize below cuts it back to
  // 3.
  std::string text(static_cast<std::size_t>(length) + 1, '\0');
  const int written = std::vsnprintf(text.data(), text.size(), format, args);
  if (written != length) return {};
  text.resize(static_cast<std::size_t>(length));
  return text;
}

std::string FormatNarrow(const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  std::string text = FormatNarrowV(format, args);
  va_end(args);
  return text;
}

std::wstring FormatWideV(const wchar_t* format, std::va_list args) {
  if (format == nullptr) return {};
  // Tries 256, 512 and so on up to 65536, nine in all; a failed conversion goes through all of
  // them before the empty result.
  for (std::size_t capacity = 256; capacity <= kMaxWideLength; capacity *= 2) {
    std::wstring text(capacity, L'\0');
    std::va_list attempt;
    va_copy(attempt, args);
    const int written = std::vswprintf(text.data(), text.size(), format, attempt);
    va_end(attempt);
    if (written >= 0) {
      text.resize(static_cast<std::size_t>(written));
      return text;
    }
  }
  return {};
}

}  // namespace kzr::exceptions::detail

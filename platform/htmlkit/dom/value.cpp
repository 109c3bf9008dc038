/*
 * Converts a Value to text, integer or boolean by testing which alternative the variant holds. An
 * empty Value gives "", 0 or false, and failed conversions fall back to such defaults instead of
 * throwing.
 */
#include "platform/htmlkit/dom/value.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace platform::htmlkit {
namespace {

// from_chars accepts neither leading blanks nor '+', so both are skipped first. It stops at the
// first non-digit: "12px" gives 12, while a number out of range gives 0.
std::int64_t ParseInteger(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  std::int64_t number = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  static_cast<void>(end);
  return error == std::errc() ? number : 0;
}

}  // namespace

std::string Value::ToText() const {
  if (const auto* text = std::get_if<std::string>(&data_)) return *text;
  if (const auto* number = std::get_if<std::int64_t>(&data_)) return std::to_string(*number);
  if (const auto* flag = std::get_if<bool>(&data_)) return *flag ? "true" : "false";
  if (const auto* real = std::get_if<double>(&data_)) {
    char buffer[64];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, *real);
    return error == std::errc() ? std::string(buffer, end) : std::string();
  }
  return {};
}

std::int64_t Value::ToInteger() const {
  if (const auto* text = std::get_if<std::string>(&data_)) return ParseInteger(*text);
  if (const auto* number = std::get_if<std::int64_t>(&data_)) return *number;
  if (const auto* flag = std::get_if<bool>(&data_)) return *flag ? 1 : 0;
  if (const auto* real = std::get_if<double>(&data_)) {
    // Just below 2^63, about 9.22e18; casting a double outside the integer's range is undefined.
    // Within it the fraction is dropped, so -2.7 gives -2.
    constexpr double kLimit = 9.2e18;
    if (!std::isfinite(*real) || std::fabs(*real) > kLimit) return 0;
    return static_cast<std::int64_t>(*real);
  }
  return 0;
}

bool Value::ToBool() const {
  if (const auto* flag = std::get_if<bool>(&data_)) return *flag;
  if (const auto* text = std::get_if<std::string>(&data_)) return *text == "true" || ParseInteger(*text) != 0;
  // A double is truncated first, so 0.5 counts as false.
  return ToInteger() != 0;
}

}  // namespace platform::htmlkit

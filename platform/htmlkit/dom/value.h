#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace platform::htmlkit {

// A control value or a script argument: nothing, text (UTF-8), an integer, a
// boolean or a number.
class Value {
 public:
  Value() = default;
  Value(std::string text) : data_(std::move(text)) {}
  Value(std::string_view text) : data_(std::string(text)) {}
  Value(const char* text) : data_(std::string(text)) {}
  Value(std::int64_t number) : data_(number) {}
  Value(int number) : data_(static_cast<std::int64_t>(number)) {}
  Value(bool flag) : data_(flag) {}
  Value(double number) : data_(number) {}

  bool IsNone() const noexcept { return std::holds_alternative<std::monostate>(data_); }
  bool IsString() const noexcept { return std::holds_alternative<std::string>(data_); }
  bool IsInteger() const noexcept { return std::holds_alternative<std::int64_t>(data_); }
  bool IsBool() const noexcept { return std::holds_alternative<bool>(data_); }
  bool IsNumber() const noexcept { return std::holds_alternative<double>(data_); }

  // The value as text: integers in decimal, booleans "true"/"false", nothing as "".
  std::string ToText() const;
  // The value as an integer: text read as a decimal number (0 when it is none).
  std::int64_t ToInteger() const;
  // Booleans as they are; integers non-zero; text "true" or a non-zero number.
  bool ToBool() const;

  friend bool operator==(const Value&, const Value&) = default;

 private:
  std::variant<std::monostate, std::string, std::int64_t, bool, double> data_;
};

}  // namespace platform::htmlkit

#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace Veilpath::crash {

// A text built in place without allocating, for use inside a signal handler.
// What does not fit is cut.
class CrashText {
 public:
  CrashText& Add(std::string_view text) noexcept {
    for (const char c : text) Put(c);
    return *this;
  }

  // Lower-case hexadecimal without a prefix, at least `min_digits` digits.
  CrashText& Hex(std::uint64_t value, int min_digits = 1) noexcept {
    std::array<char, 16> digits{};
    int count = 0;
    do {
      digits[static_cast<std::size_t>(count++)] = "0123456789abcdef"[value & 0xF];
      value >>= 4;
    } while ((value != 0 || count < min_digits) && count < 16);
    while (count > 0) Put(digits[static_cast<std::size_t>(--count)]);
    return *this;
  }

  CrashText& Decimal(std::int64_t value) noexcept {
    std::uint64_t magnitude = static_cast<std::uint64_t>(value);
    if (value < 0) {
      Put('-');
      magnitude = ~magnitude + 1;
    }
    std::array<char, 20> digits{};
    int count = 0;
    do {
      digits[static_cast<std::size_t>(count++)] = static_cast<char>('0' + magnitude % 10);
      magnitude /= 10;
    } while (magnitude != 0);
    while (count > 0) Put(digits[static_cast<std::size_t>(--count)]);
    return *this;
  }

  std::string_view view() const noexcept { return {buffer_.data(), size_}; }
  // NUL-terminated, for system calls that take a name.
  const char* c_str() noexcept {
    buffer_[size_] = '\0';
    return buffer_.data();
  }

 private:
  void Put(char c) noexcept {
    if (size_ + 1 < buffer_.size()) buffer_[size_++] = c;
  }

  std::array<char, 512> buffer_{};
  std::size_t size_ = 0;
};

}  // namespace Veilpath::crash

#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <utility>

namespace kzr::exceptions {
namespace detail {

// A narrow (UTF-8) message and the Win32 code of the failure.
class base : public std::exception {
 public:
  [[nodiscard]] const char* what() const noexcept override { return message_.c_str(); }
  [[nodiscard]] std::int32_t Win32Code() const noexcept { return win32_code_; }
  [[nodiscard]] const std::string& Message() const noexcept { return message_; }

 protected:
  explicit base(std::int32_t win32_code) noexcept : win32_code_(win32_code) {}
  void SetMessage(std::string message) noexcept { message_ = std::move(message); }

 private:
  std::int32_t win32_code_;
  std::string message_;
};

}  // namespace detail

// A failed system call: its Win32 code and a printf-style message. A wide
// format is formatted wide and kept as UTF-8.
class error : public detail::base {
 public:
  [[gnu::format(printf, 3, 4)]] error(std::int32_t win32_code, const char* format, ...);
  error(std::int32_t win32_code, const wchar_t* format, ...);
};

// A failure without a system code (code -1).
class fatal : public detail::base {
 public:
  static constexpr std::int32_t kCode = -1;
  [[gnu::format(printf, 2, 3)]] explicit fatal(const char* format, ...);
};

}  // namespace kzr::exceptions

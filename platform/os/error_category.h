#pragma once

#include <string>
#include <system_error>

namespace platform::os {

// An error category of a module's own failures: its name, and a text per
// value (null for a value it does not know, which reads "<name> error <value>").
class ErrorCategory final : public std::error_category {
 public:
  using Describe = const char* (*)(int value) noexcept;

  ErrorCategory(const char* name, Describe describe) noexcept : name_(name), describe_(describe) {}

  const char* name() const noexcept override { return name_; }
  std::string message(int value) const override {
    const char* text = describe_(value);
    return text != nullptr ? std::string(text) : std::string(name_) + " error " + std::to_string(value);
  }

 private:
  const char* name_;
  Describe describe_;
};

}  // namespace platform::os

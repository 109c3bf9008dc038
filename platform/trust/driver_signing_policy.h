#pragma once

#include "platform/registry/store.h"

#include <cstdint>
#include <system_error>

// The machine's policy for installing drivers whose publisher it does not
// trust. Linux has none; the value lives in the settings store, where tests
// and the installer can see it, and nothing else acts on it.
namespace platform::trust {

class DriverSigningPolicy {
 public:
  virtual ~DriverSigningPolicy() = default;
  // A policy never set reads as 0 without error.
  virtual std::error_code Read(std::uint32_t& policy) const = 0;
  virtual std::error_code Write(std::uint32_t policy) = 0;
};

class StoredDriverSigningPolicy final : public DriverSigningPolicy {
 public:
  explicit StoredDriverSigningPolicy(registry::Store store = registry::Store());

  std::error_code Read(std::uint32_t& policy) const override;
  std::error_code Write(std::uint32_t policy) override;

 private:
  registry::Store store_;
};

inline constexpr std::wstring_view kDriverSigningKey = L"SOFTWARE\\Microsoft\\Driver Signing";
inline constexpr std::wstring_view kDriverSigningValue = L"Policy";

}  // namespace platform::trust

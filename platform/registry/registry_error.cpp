/*
 * Turns the store's own failure codes into std::error_code values. make_error_code pairs the
 * number with one shared category object, since categories compare by address, and Describe
 * supplies the message or null for an unknown number.
 */
#include "platform/registry/registry_error.h"

#include "platform/os/error_category.h"

namespace platform::registry {
namespace {

const char* Describe(int value) noexcept {
  switch (static_cast<RegistryError>(value)) {
    case RegistryError::kWrongType: return "the value has another type";
    case RegistryError::kCorruptKey: return "the key file is damaged";
  }
  return nullptr;
}

}  // namespace

const std::error_category& RegistryCategory() noexcept {
  static const os::ErrorCategory category("registry", &Describe);
  return category;
}

std::error_code make_error_code(RegistryError error) noexcept { return {static_cast<int>(error), RegistryCategory()}; }

}  // namespace platform::registry

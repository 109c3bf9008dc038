#pragma once

#include <system_error>
#include <type_traits>

namespace platform::registry {

// Failures of the settings store that no errno names. Every other failure
// of the store and its files is an errno value: no_such_file_or_directory for
// a missing key or value, permission_denied for a link or a file that is not
// a regular file, invalid_argument for a bad key path, file_too_large.
enum class RegistryError {
  kWrongType = 1,   // the value has another type or length than asked for
  kCorruptKey = 2,  // a key file that is not in the store's format
};

const std::error_category& RegistryCategory() noexcept;
std::error_code make_error_code(RegistryError error) noexcept;

}  // namespace platform::registry

template <>
struct std::is_error_code_enum<platform::registry::RegistryError> : std::true_type {};

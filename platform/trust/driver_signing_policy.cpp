/*
 * Reads and writes the driver signing policy as one DWORD in the settings store, with a missing
 * value taken as the default.
 */
#include "platform/trust/driver_signing_policy.h"

#include <utility>

namespace platform::trust {

StoredDriverSigningPolicy::StoredDriverSigningPolicy(registry::Store store) : store_(std::move(store)) {}

std::error_code StoredDriverSigningPolicy::Read(std::uint32_t& policy) const {
  policy = 0;
  const auto error = store_.GetDword(kDriverSigningKey, kDriverSigningValue, policy);
  // Only a missing value becomes success; other errors reach the caller.
  return error == std::errc::no_such_file_or_directory ? std::error_code() : error;
}

std::error_code StoredDriverSigningPolicy::Write(std::uint32_t policy) {
  return store_.SetDword(kDriverSigningKey, kDriverSigningValue, policy);
}

}  // namespace platform::trust

#include "platform/trust/driver_signing_policy.h"

#include <utility>

namespace platform::trust {

StoredDriverSigningPolicy::StoredDriverSigningPolicy(registry::Store store) : store_(std::move(store)) {}

std::uint32_t StoredDriverSigningPolicy::Read(std::uint32_t& policy) const {
  policy = 0;
  const auto result = store_.GetDword(kDriverSigningKey, kDriverSigningValue, policy);
  return result == 2 ? 0 : result;
}

std::uint32_t StoredDriverSigningPolicy::Write(std::uint32_t policy) {
  return store_.SetDword(kDriverSigningKey, kDriverSigningValue, policy);
}

}  // namespace platform::trust

#pragma once

#include <cstdint>

namespace Veilpath {

// The OpenVPN configuration files the back end hands out, by the connection
// method each serves.
enum class OpenVpnConfigKind : std::int32_t {
  kAdaptive = 1,
  kIpApi = 2,
  kDynamic = 3,
};

}  // namespace Veilpath

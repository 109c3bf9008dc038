#pragma once

#include "service/engine/backend/ip_library.h"
#include "service/engine/core/engine_parts.h"

#include <cstdint>

namespace Veilpath {

// Pings the request's servers in order and reports each through
// ServerPinged. Only hosts of the engine's own list are pinged.
std::uint32_t PingThread(PingRequest request, IpLibrary& library);

}  // namespace Veilpath

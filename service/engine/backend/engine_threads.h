#pragma once

#include <cstdint>
#include <memory>

#include "service/engine/backend/backend_config.h"
#include "service/engine/core/engine_parts.h"

namespace Veilpath {

class VeilpathEngine;

// Keeps the optimal-location entry resolved: a lookup on every
// RefreshOptimalLocationEvent while Ready, Initializing or Error (never while
// a connection is made or up), and the generic entry back once the lookup's
// validity has passed. Ends on ServiceShutdownEvent.
std::uint32_t OptimalLocationThread(std::shared_ptr<VeilpathEngine> engine, const BackendConfig& config);

// The engine's main loop: checks the installation, then downloads the
// initialisation information and the server list in passes, with an hourly
// re-download after good passes and back-off after failures. Ends on
// ServiceShutdownEvent, or in StateError on missing installation files
// (900010) or when the back end refuses the client's location (900016).
std::uint32_t ThreadRefreshCurrentStatus(std::shared_ptr<VeilpathEngine> engine, const BackendConfig& config);

// Pings the request's servers in order and reports each through
// ServerPinged. Only hosts of the engine's own list are pinged.
std::uint32_t PingThread(PingRequest request, IpLibrary& library);

}  // namespace Veilpath

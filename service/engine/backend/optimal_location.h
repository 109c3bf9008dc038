#pragma once

#include "service/engine/backend/backend_config.h"

#include <cstdint>
#include <memory>

namespace Veilpath {

class VeilpathEngine;

// Keeps the optimal-location entry resolved: a lookup on every
// RefreshOptimalLocationEvent while Ready, Initializing or Error (never while
// a connection is made or up), and the generic entry back once the lookup's
// validity has passed. Ends on ServiceShutdownEvent.
std::uint32_t OptimalLocationThread(std::shared_ptr<VeilpathEngine> engine, const BackendConfig& config);

}  // namespace Veilpath

#pragma once

#include "service/engine/backend/backend_config.h"

#include <cstdint>
#include <memory>

namespace Veilpath {

class VeilpathEngine;

// The engine's main loop: checks the installation, then downloads the
// initialisation information and the server list in passes, with an hourly
// re-download after good passes and back-off after failures. Ends on
// ServiceShutdownEvent, or in StateError on missing installation files
// (900010) or when the back end refuses the client's location (900016).
std::uint32_t ThreadRefreshCurrentStatus(std::shared_ptr<VeilpathEngine> engine, const BackendConfig& config);

}  // namespace Veilpath

#pragma once

#include "service/engine/backend/backend_config.h"
#include "service/engine/core/engine_parts.h"

#include <memory>

namespace Veilpath {

// Fills the entries of `parts` that the back-end part of the engine
// provides: the back-end client, ThreadRefreshCurrentStatus,
// OptimalLocationThread and PingThread, all configured with `config`.
void AddBackendParts(EngineParts& parts, std::shared_ptr<const BackendConfig> config);

}  // namespace Veilpath

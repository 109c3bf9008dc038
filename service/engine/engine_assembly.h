#pragma once

#include <memory>

#include "service/engine/backend/backend_config.h"
#include "service/engine/core/engine_parts.h"
#include "service/engine/core/engine_runtime.h"
#include "service/engine/core/i_veilpath.h"

namespace Veilpath {

// The parts of a whole engine: the back-end client and its threads, the
// set-up routines, and the connection object, wired to each other. `remote`
// says where the back end and the DNS proxy are.
EngineParts AssembleEngineParts(const RemoteParties& remote);

// Builds and starts a whole engine for the host from its environment, with
// the deployment's remote parties. Null for a null environment or when the
// start failed.
std::unique_ptr<EngineRuntime> CreateEngineRuntime(std::shared_ptr<IVeilpath> environment);

}  // namespace Veilpath

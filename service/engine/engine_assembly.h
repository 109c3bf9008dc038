#pragma once

#include "service/engine/backend/backend_config.h"
#include "service/engine/core/engine_parts.h"
#include "service/engine/core/engine_runtime.h"
#include "service/engine/core/environment_seam.h"
#include "service/engine/wifi/wifi_config.h"

#include <memory>

namespace Veilpath {

// The parts of a whole engine: the back-end client and its threads, the
// set-up routines, the connection object and the WiFi watchdog, wired to each
// other. `remote` says where the back end and the DNS proxy are; `wifi` how
// the watchdog hears of networks and where it probes (null: the deployment's).
EngineParts AssembleEngineParts(const RemoteParties& remote, std::shared_ptr<const WifiConfig> wifi = nullptr);

// Builds and starts a whole engine for the host from its environment, with
// the deployment's remote parties. Null for a null environment or when the
// start failed.
std::unique_ptr<EngineRuntime> CreateEngineRuntime(std::shared_ptr<IVeilpath> environment);

}  // namespace Veilpath

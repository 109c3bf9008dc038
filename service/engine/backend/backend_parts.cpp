/*
 * Fills the engine's table of back-end factories and thread bodies with closures over one shared
 * configuration. Each closure keeps its own reference to it, so the configuration lives at least
 * as long as any entry that uses it.
 */
#include "service/engine/backend/backend_parts.h"

#include "service/engine/backend/backend_client.h"
#include "service/engine/backend/optimal_location.h"
#include "service/engine/backend/ping.h"
#include "service/engine/backend/refresh_loop.h"

#include <utility>

namespace Veilpath {

void AddBackendParts(EngineParts& parts, std::shared_ptr<const BackendConfig> config) {
  parts.CreateBackendClient = [config](VeilpathEngine& engine) -> std::unique_ptr<IBackendClient> {
    return std::make_unique<BackendClient>(engine, config);
  };
  parts.ThreadRefreshCurrentStatus = [config](std::shared_ptr<VeilpathEngine> engine) {
    // The loop borrows the configuration by reference and runs inside this call, so the captured
    // pointer has to stay alive until the loop returns.
    return ThreadRefreshCurrentStatus(std::move(engine), *config);
  };
  parts.OptimalLocationThread = [config](std::shared_ptr<VeilpathEngine> engine) {
    return OptimalLocationThread(std::move(engine), *config);
  };
  parts.PingThread = [config](PingRequest request) { return PingThread(std::move(request), *config->Ip); };
}

}  // namespace Veilpath

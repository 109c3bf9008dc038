#include "service/engine/wifi/wifi_parts.h"

#include "platform/net/network_manager_source.h"
#include "service/engine/core/veilpath_engine.h"
#include "service/engine/wifi/wifi_watchdog.h"

#include <utility>

namespace Veilpath {

std::unique_ptr<platform::net::WlanSource> WifiConfig::SystemWlanSource() {
  return std::make_unique<platform::net::NetworkManagerSource>();
}

void AddWifiParts(EngineParts& parts, std::shared_ptr<const WifiConfig> config) {
  parts.CreateWifiWatchdog = [config](VeilpathEngine& engine,
                                      WifiWatchdogCallback callback) -> std::unique_ptr<IWifiWatchdog> {
    // The engine's clock outlives its threads; the watchdog's are joined
    // before the engine goes, or end without touching it.
    std::shared_ptr<platform::os::Clock> clock(std::shared_ptr<platform::os::Clock>(), &engine.Clock());
    return std::make_unique<WifiWatchdog>(
        std::move(callback), WifiWatchdog::EngineContext{std::move(clock), engine.Events().ServiceShutdownEvent()},
        *config);
  };
}

}  // namespace Veilpath

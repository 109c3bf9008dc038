#pragma once

#include "service/engine/core/engine_parts.h"
#include "service/engine/wifi/wifi_config.h"

#include <memory>

namespace Veilpath {

// Fills the engine's watchdog entry: a WifiWatchdog on the engine's clock and
// ServiceShutdownEvent, configured with `config`.
void AddWifiParts(EngineParts& parts, std::shared_ptr<const WifiConfig> config);

}  // namespace Veilpath

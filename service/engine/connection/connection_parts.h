#pragma once

#include "service/engine/connection/connection_config.h"
#include "service/engine/core/engine_parts.h"

#include <memory>

namespace Veilpath {

// Fills the connection object's entry of `parts`: an OpenVpnStackProvider
// configured with `config`.
void AddConnectionParts(EngineParts& parts, std::shared_ptr<const ConnectionConfig> config);

}  // namespace Veilpath

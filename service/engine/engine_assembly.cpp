/*
 * Wires the back-end, connection and WiFi parts into one engine and starts it for the host.
 * AssembleEngineParts fills two shared configurations, hooks the set-up routines into the back end
 * as lambdas and passes one EngineParts through the three Add functions. The network-flag hooks
 * get the engine at call time and reach the flags through its connection object, so they keep no
 * pointer to either.
 */
#include "service/engine/engine_assembly.h"

#include "service/engine/backend/backend_parts.h"
#include "service/engine/connection/connection_parts.h"
#include "service/engine/connection/openvpn_stack_provider.h"
#include "service/engine/core/veilpath_engine.h"
#include "service/engine/setup/connection_files.h"
#include "service/engine/setup/install_check.h"
#include "service/engine/setup/network_flags.h"
#include "service/engine/setup/tap_adapter.h"
#include "service/engine/wifi/wifi_parts.h"

#include <utility>

namespace Veilpath {
namespace {

// The two machine facts live in the connection object, which the engine owns;
// the refresh loop's threads that decide them hold the engine.
void WithNetworkFlags(VeilpathEngine& engine, void (*decide)(NetworkFlags&)) {
  // With no connection, or one of another type, the cast gives null and the decision is skipped.
  if (auto* connection = dynamic_cast<OpenVpnStackProvider*>(engine.Connection())) decide(connection->Flags());
}

}  // namespace

EngineParts AssembleEngineParts(const RemoteParties& remote, std::shared_ptr<const WifiConfig> wifi) {
  auto backend = std::make_shared<BackendConfig>();
  backend->Remote = remote;
  backend->Setup.createOpenVpnConfigFile = [](const std::string& bytes, VpnConnectionMethod kind) {
    return createOpenVpnConfigFile(bytes, kind);
  };
  backend->Setup.CheckInstallFiles = [] { return CheckInstallFiles(); };
  backend->Setup.DisableTapAdapters = [] { DisableTapAdapters(); };
  backend->Setup.DecideBlockOutsideDns = [](VeilpathEngine& engine) {
    WithNetworkFlags(engine, DecideBlockOutsideDns);
  };
  backend->Setup.DetectGlobalIpv6 = [](VeilpathEngine& engine) { WithNetworkFlags(engine, DetectGlobalIpv6); };

  auto connection = std::make_shared<ConnectionConfig>();
  connection->LoadBalancedGatewayHost = remote.LoadBalancedGatewayHost;

  EngineParts parts;
  AddBackendParts(parts, std::move(backend));
  AddConnectionParts(parts, std::move(connection));
  // A null configuration is replaced by a default-constructed one, so the WiFi parts get a
  // non-null pointer.
  AddWifiParts(parts, wifi ? std::move(wifi) : std::make_shared<const WifiConfig>());
  return parts;
}

std::unique_ptr<EngineRuntime> CreateEngineRuntime(std::shared_ptr<IVeilpath> environment) {
  if (!environment) return nullptr;
  return CreateEngineRuntime(std::move(environment), AssembleEngineParts(RemoteParties{}, nullptr));
}

}  // namespace Veilpath

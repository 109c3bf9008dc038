#pragma once

#include "service/engine/backend/ip_library.h"
#include "service/engine/core/service_status.h"
#include "service/engine/transport/backend_transport.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace Veilpath {

class VeilpathEngine;

// Where the back end and the HTTP DNS proxy are. The defaults are values of
// the deployment; tests point every host and port at loopback servers.
struct RemoteParties {
  // Used when the setting BackendDomain is empty.
  std::wstring BuiltInBackendHost = L"vpnapi.quorv.com";
  // Answers "/v1/resolve/<LoadBalancedGatewayHost>" on the transport's plain port.
  std::wstring DnsProxyHost = L"dnsproxy.quorv.com";
  // The host the optimal-location entry carries until it is resolved.
  std::wstring LoadBalancedGatewayHost = L"gw.vpn.quorv.com";
  // Ports, CA file and time-outs of both parties.
  TransportSettings Transport;
};

// What the back-end client and the refresh loop need of the engine's set-up
// (installation and connection files, TAP adapter, network). The engine's
// assembly fills them with the real routines; tests hand in recorders. A
// missing routine fails safe: the file is not written, the installation
// counts as incomplete, and the optional steps are skipped.
struct SetupSteps {
  // Writes the OpenVPN configuration file of `kind`; 0 or an error code.
  std::function<std::uint32_t(const std::string& bytes, VpnConnectionMethod kind)> createOpenVpnConfigFile;
  // True when the installation is complete.
  std::function<bool()> CheckInstallFiles;
  std::function<void()> DisableTapAdapters;
  // Run on detached threads that hold the engine.
  std::function<void(VeilpathEngine& engine)> DecideBlockOutsideDns;
  std::function<void(VeilpathEngine& engine)> DetectGlobalIpv6;
};

// Everything the back-end part of the engine is configured with.
struct BackendConfig {
  RemoteParties Remote;
  SetupSteps Setup;
  std::shared_ptr<IpLibrary> Ip = SystemIpLibrary();
};

}  // namespace Veilpath

#pragma once

#include "service/engine/core/environment_seam.h"
#include "service/engine/core/server_entry.h"
#include "service/engine/core/shared_server_list.h"
#include "service/engine/core/vpn_state.h"

#include <cstdint>
#include <string>

namespace Veilpath {

// How OpenVPN is told to bring the tunnel up (the configuration file it runs).
enum class VpnConnectionMethod : std::int32_t {
  MethodNone = 0,
  MethodAdaptive = 1,     // never chosen
  MethodIpHelperApi = 2,  // "client.ipapi.ovpn"; the engine sets the DNS server itself
  MethodDynamic = 3,      // "client.dynamic.ovpn"
};

// How the server of a connection was chosen.
enum class VpnConnectKind : std::int32_t {
  ConnectNone = 0,
  ConnectBackendChoice = 1,  // the optimal-location entry itself: the back end picks the gateway
  ConnectOptimalEntry = 2,   // the listed server behind the resolved optimal location
  ConnectExplicitId = 3,     // a server id the caller named
};

// The one record that says what the engine is doing. The engine owns it and
// hands out copies; the server list in a copy is shared, never copied.
struct ServiceStatus {
  ServerEntry CurrentServer;  // server of the current or last connection; empty when none
  VpnState State = VpnState::StateInitializing;
  VpnError Error = VpnError::ErrorNone;
  SharedServerList Servers;  // element 0: the optimal location
  bool OnUnsecuredWifi = false;
  std::string DnsServers;  // DNS server address from the back end's settings
  VpnConnectionMethod ConnectionMethod = VpnConnectionMethod::MethodNone;
  ClientIdentityRecord Identity;
  std::int64_t StatusTimeStamp = 0;  // time_t
  std::wstring ConnectedAddress;     // peer address while connected
  std::uint32_t PublicAddress = 0;   // IPv4 as the DNS proxy saw it; 0 unknown
  VpnConnectKind ConnectKind = VpnConnectKind::ConnectNone;

  bool operator==(const ServiceStatus&) const = default;
};

}  // namespace Veilpath

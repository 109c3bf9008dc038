#pragma once

#include <cstdint>
#include <string>

#include "service/engine/core/environment_seam.h"
#include "service/engine/core/server_entry.h"
#include "service/engine/core/vpn_state.h"

namespace Veilpath {

// The one record that says what the engine is doing. The engine owns it and
// hands out copies.
struct ServiceStatus {
  ServerEntry CurrentServer;  // server of the current or last connection; empty when none
  VpnState State = VpnState::StateInitializing;
  VpnError Error = VpnError::ErrorNone;
  ServerList Servers;         // element 0: the optimal location
  bool OnUnsecuredWifi = false;
  std::string DnsServers;     // DNS server address from the back end's settings
  std::int32_t ConnectionMethod = 0;  // 0 none, 1 adaptive, 2 IP helper API, 3 dynamic
  ClientIdentityRecord Identity;
  std::int64_t StatusTimeStamp = 0;   // time_t
  std::wstring ConnectedAddress;      // peer address while connected
  std::uint32_t PublicAddress = 0;    // IPv4 as the DNS proxy saw it; 0 unknown
  std::int32_t ConnectKind = 0;       // 0 none, 1 back end's choice, 2 optimal entry, 3 explicit id

  bool operator==(const ServiceStatus&) const = default;
};

}  // namespace Veilpath

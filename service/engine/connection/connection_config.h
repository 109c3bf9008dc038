#pragma once

#include "platform/tools/openvpn_launcher.h"
#include "service/engine/core/connection_seam.h"
#include "service/engine/setup/dns_policy.h"
#include "service/engine/setup/driver_tools.h"
#include "service/engine/setup/network_flags.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace Veilpath {

// What a connection needs of the engine's set-up (driver, adapter, files,
// DNS, routes, policy values). The real routines unless a test hands in
// recorders; an empty routine counts as one that failed.
struct ConnectionSteps {
  std::function<DriverState()> GetDriverState;
  std::function<bool()> InstallDriver;
  std::function<bool()> UninstallDriver;
  std::function<bool()> EnableTapAdapter;
  std::function<bool()> DisableTapAdapters;
  // What starts for the OpenVPN folder's launcher with the engine's
  // arguments; empty starts the launcher itself.
  std::function<platform::tools::OpenVpnStart(const std::filesystem::path& launcher,
                                              const std::vector<std::string>& arguments)>
      PlanOpenVpnStart;
  std::function<bool()> ConfigFilesPresent;
  std::function<bool()> CredentialFilesPresent;
  // Writes the credential files while holding the mutex that guards them.
  std::function<std::uint32_t(const OpenVpnCredentials& credentials, std::mutex& credentials_mutex)>
      EditOpenVpnConnectionFiles;
  // Forgets the credential files, so that the next connection fetches new ones.
  std::function<void()> RemoveCredentialFiles;
  std::function<void(const std::string& dns_address)> SetTapDns;
  std::function<bool(const std::string& dns_address)> VerifyTapDns;
  std::function<void(const NetworkFlags& flags)> BlockIpv6Traffic;
  std::function<std::uint32_t(DnsPolicyValue which)> SaveDnsPolicyValue;
  std::function<void(DnsPolicyValue which, std::uint32_t saved_state, bool block_outside_dns)> SetDnsPolicyValue;
};

// The set-up routines of engine/setup.
ConnectionSteps RealConnectionSteps();

// Everything the connection object is configured with.
struct ConnectionConfig {
  // The host the optimal-location entry carries until it is resolved (the
  // back end's configuration has the same one).
  std::wstring LoadBalancedGatewayHost;
  ConnectionSteps Steps = RealConnectionSteps();
};

}  // namespace Veilpath

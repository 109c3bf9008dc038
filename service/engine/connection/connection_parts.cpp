/*
 * Connects the engine to the real connection object and its set-up routines. RealConnectionSteps
 * wraps the routines in callables, which are the default of ConnectionConfig and can be replaced
 * one by one. AddConnectionParts stores a factory that passes the shared configuration to the
 * OpenVpnStackProvider it creates.
 */
#include "service/engine/connection/connection_parts.h"

#include "service/engine/connection/openvpn_stack_provider.h"
#include "service/engine/setup/connection_files.h"
#include "service/engine/setup/install_check.h"
#include "service/engine/setup/netsh_commands.h"
#include "service/engine/setup/tap_adapter.h"

#include <utility>

namespace Veilpath {

// Fills every field of ConnectionSteps; a routine added there needs its line here, or the real
// service treats it as one that failed.
ConnectionSteps RealConnectionSteps() {
  ConnectionSteps steps;
  steps.GetDriverState = [] { return GetDriverState(); };
  steps.InstallDriver = [] { return InstallDriver(); };
  steps.UninstallDriver = [] { return UninstallDriver(); };
  steps.EnableTapAdapter = [] { return EnableTapAdapter(); };
  steps.DisableTapAdapters = [] { return DisableTapAdapters(); };
  steps.PlanOpenVpnStart = [](const std::filesystem::path& launcher, const std::vector<std::string>& arguments) {
    return platform::tools::PlanOpenVpnStart(launcher, arguments);
  };
  steps.ConfigFilesPresent = [] { return ConfigFilesPresent(); };
  steps.CredentialFilesPresent = [] { return CredentialFilesPresent(); };
  // The mutex is passed by reference because the routine locks the caller's own one; a caller that
  // already holds it would block itself.
  steps.EditOpenVpnConnectionFiles = [](const OpenVpnCredentials& credentials, std::mutex& mutex) {
    return EditOpenVpnConnectionFiles(credentials, mutex);
  };
  steps.RemoveCredentialFiles = [] { RemoveCredentialFiles(); };
  steps.SetTapDns = [](const std::string& address) { SetTapDns(address); };
  steps.VerifyTapDns = [](const std::string& address) { return VerifyTapDns(address); };
  steps.BlockIpv6Traffic = [](const NetworkFlags& flags) { BlockIpv6Traffic(flags); };
  steps.SaveDnsPolicyValue = [](DnsPolicyValue which) { return SaveDnsPolicyValue(which); };
  steps.SetDnsPolicyValue = [](DnsPolicyValue which, std::uint32_t saved_state, bool block_outside_dns) {
    SetDnsPolicyValue(which, saved_state, block_outside_dns);
  };
  return steps;
}

void AddConnectionParts(EngineParts& parts, std::shared_ptr<const ConnectionConfig> config) {
  // The closure owns a share of the configuration, which therefore lives at least as long as the
  // factory. Nothing is built until the factory is called with an engine.
  parts.CreateConnection = [config =
                                std::move(config)](VeilpathEngine& engine) -> std::unique_ptr<IOpenVpnStackProvider> {
    return std::make_unique<OpenVpnStackProvider>(engine, config);
  };
}

}  // namespace Veilpath

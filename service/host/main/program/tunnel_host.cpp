// TunnelHost: the service. Run by systemd (packaging/veilpath.service) as a
// foreground daemon; SIGTERM or SIGINT stops it. The command line is ignored.
#include "kzr/base/service_state_file.h"
#include "platform/os/memory_policy.h"
#include "service/host/main/machine_parts.h"

int main() {
  // Long answers of the command interface (a whole server list) are built on
  // its connection threads; their memory goes back once they are sent.
  platform::os::ReturnLargeBlocksWhenFreed();
  // Before the framework writes this run's state over it.
  const auto previous = kzr::base::ReadServiceState(Veilpath::kServiceName);
  Veilpath::RegisterInstallFolders(kzr::settings::RegistryProperties());
  Veilpath::ServiceHost host(Veilpath::MachineServiceHostParts(Veilpath::LoadDeployment(), previous));
  return Veilpath::ServiceMainEntry(host);
}

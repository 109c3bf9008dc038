// TunnelHost: the service. Run by systemd (packaging/veilpath.service) as a
// foreground daemon; SIGTERM or SIGINT stops it. The command line is ignored.
#include "kzr/base/service_state_file.h"
#include "platform/os/memory_policy.h"
#include "service/host/main/machine_parts.h"

int main() {
  // Large blocks (a back-end answer, a list's wire records) give their
  // memory back once they are freed, and the few threads share one heap.
  platform::os::ReturnLargeBlocksWhenFreed();
  platform::os::UseOneHeap();
  // Before the framework writes this run's state over it.
  const auto previous = kzr::base::ReadServiceState(Veilpath::kServiceName);
  Veilpath::RegisterInstallFolders(kzr::settings::RegistryProperties());
  Veilpath::ServiceHost host(Veilpath::MachineServiceHostParts(Veilpath::LoadDeployment(), previous));
  return Veilpath::ServiceMainEntry(host);
}

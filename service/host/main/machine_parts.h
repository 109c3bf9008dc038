#pragma once

#include "kzr/base/service_state_file.h"
#include "kzr/settings/property.h"
#include "service/host/main/deployment.h"
#include "service/host/main/service_host.h"

#include <optional>

namespace Veilpath {

// The service as the program runs it on this machine: the whole engine with
// the deployment's remote parties on the real clock, the crash handler, the
// recovery after a run that died (`previous` is that run's state record),
// the statistics report and the antivirus probe.
ServiceHostParts MachineServiceHostParts(const Deployment& deployment,
                                         const std::optional<kzr::base::ServiceStateRecord>& previous);

// What an installer records on Windows: the data folder and the program
// folder of this installation, each written only when it was never written.
void RegisterInstallFolders(const kzr::settings::RegistryProperties& properties);

}  // namespace Veilpath

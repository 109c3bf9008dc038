/*
 * Wires the machine's real pieces into the functions that the service host calls later, and
 * records the installation's folders in the registry properties. While the parts are put together,
 * only the judgement on the previous run is made; engine, recovery and report wait until the host
 * calls their function. The lambdas therefore own copies of what they need, because the arguments
 * may be gone by then.
 */
#include "service/host/main/machine_parts.h"

#include "platform/net/dns_settings.h"
#include "platform/os/memory_policy.h"
#include "platform/os/system_paths.h"
#include "service/engine/engine_assembly.h"
#include "service/host/crash/crash_handler.h"
#include "service/host/main/dead_run_recovery.h"
#include "service/host/security/security_probe.h"
#include "service/host/statistics/statistics_report.h"

#include <utility>

namespace Veilpath {
namespace {

// Ends the text with a slash: "/opt/a" becomes "/opt/a/" and "/opt/a/" stays. An empty path stays
// empty, as a lone slash would name the root folder.
std::wstring FolderText(const std::filesystem::path& folder) {
  std::wstring text = folder.wstring();
  if (!text.empty() && text.back() != L'/') text.push_back(L'/');
  return text;
}

}  // namespace

ServiceHostParts MachineServiceHostParts(const Deployment& deployment,
                                         const std::optional<kzr::base::ServiceStateRecord>& previous) {
  ServiceHostParts parts;
  const auto clock = parts.Clock;
  parts.CreateEngine = [deployment, clock](std::shared_ptr<IVeilpath> environment) {
    auto engine_parts = AssembleEngineParts(deployment.Remote,
                                            std::make_shared<const WifiConfig>(WifiConfig{.Probe = deployment.Probe}));
    engine_parts.Clock = clock;
    return CreateEngineRuntime(std::move(environment), std::move(engine_parts));
  };
  parts.InstallCrashHandler = [](const std::filesystem::path& dumps) { return InstallCrashHandler(dumps); };
  // PreviousRunDied is evaluated here, so the lambda keeps its answer and no reference to the
  // record.
  parts.RecoverLeftovers = [died = PreviousRunDied(previous)] {
    const auto dns = platform::net::MachineDnsBackend(kzr::settings::kPropertyKey);
    RecoverAfterDeadRun(died, *dns);
  };
  parts.SendReport = [endpoint = deployment.Statistics](std::int32_t backupver, const std::string& event,
                                                        std::shared_ptr<platform::os::Event> cancel) {
    // The captured endpoint is shared by all reports, so each one puts its cancel event into a
    // copy of its own.
    StatisticsEndpoint cancellable = endpoint;
    cancellable.Http.cancel = std::move(cancel);
    const StatisticsSources sources;
    const StatisticsProductInfo info(sources);
    SendStatisticsReport(info, backupver, event, sources, cancellable);
  };
  parts.ProbeAntivirus = [](AntivirusSummary& summary) { return GetAntivirusSummary(summary); };
  parts.ReturnFreedMemory = platform::os::ReturnFreedMemory;
  return parts;
}

void RegisterInstallFolders(const kzr::settings::RegistryProperties& properties) {
  using platform::os::SystemPaths;
  if (properties.UsesDefaultValue(PropertyUri::kDataFolder)) {
    properties.Set(PropertyUri::kDataFolder, FolderText(SystemPaths::DataFolder()));
  }
  if (properties.UsesDefaultValue(PropertyUri::kProgramFolder)) {
    properties.Set(PropertyUri::kProgramFolder, FolderText(SystemPaths::ProgramFolder()));
  }
}

}  // namespace Veilpath

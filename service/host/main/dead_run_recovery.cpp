/*
 * Judges from the saved state whether the last run died, and cleans up after it.
 */
#include "service/host/main/dead_run_recovery.h"

#include "platform/tools/tap_devices.h"

#include <iostream>

namespace Veilpath {

bool PreviousRunDied(const std::optional<kzr::base::ServiceStateRecord>& previous) {
  // No record means no earlier run is known, which does not count as a death.
  return previous && previous->state != kzr::base::ServiceState::kStopped;
}

void RecoverAfterDeadRun(bool previous_run_died, platform::net::DnsBackend& dns) {
  if (previous_run_died) {
    const auto removed = platform::tools::RemoveDevices(platform::tools::kTapHardwareId, dns);
    std::cerr << "The previous run ended without stopping; the tunnel devices it left:\n" << removed.output;
    if (!removed.output.ends_with('\n')) std::cerr << '\n';
  }
  // Runs whatever the last run's end was; only a failure is printed.
  if (const auto error = dns.RecoverAfterCrash()) {
    std::cerr << "Name servers left by a previous run could not be restored: " << error.message() << "\n";
  }
}

}  // namespace Veilpath

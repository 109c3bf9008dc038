#pragma once

#include "kzr/base/service_state_file.h"
#include "platform/net/dns_backend.h"

#include <optional>

namespace Veilpath {

// A run of the service that never reported "stopped" died (a crash, a kill,
// a power cut while /run survived): its state file still says so. Read it
// before the framework writes the new run's state.
bool PreviousRunDied(const std::optional<kzr::base::ServiceStateRecord>& previous);

// Undoes what a run that died left on the machine. When the last run died,
// the product's tunnel devices go (their name servers first, their routes
// with them): a device left up would keep the tunnel's routes and, with
// systemd-resolved, take every name look-up. Then the name servers a run
// set in a resolver file are put back from the saved copy alone, even when
// its device is long gone (a reboot). Failures are written to stderr.
void RecoverAfterDeadRun(bool previous_run_died, platform::net::DnsBackend& dns);

}  // namespace Veilpath

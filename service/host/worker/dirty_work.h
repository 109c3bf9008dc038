#pragma once

#include "platform/os/clock.h"
#include "platform/os/event.h"
#include "service/engine/core/vpn_state.h"
#include "service/host/environment/host_paths.h"
#include "service/host/security/security_product.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

// What the service's background worker does at each wake-up: the security
// suite offer of the partner build and the daily statistics report.
namespace Veilpath {

// What the worker's tasks read and whom they tell. The host fills it with the
// machine's pieces; tests hand in fakes.
struct DirtyWorkContext {
  // The registry values, "veilpath.ini" and the signed configuration.
  HostPaths Paths;
  // Every wait of the worker and the calendar time of its decisions.
  std::shared_ptr<platform::os::Clock> Clock;
  // Builds and sends one statistics report; `cancel` ends a send in flight.
  // May throw; the caller drops what it throws.
  std::function<void(std::int32_t backupver, const std::string& event, std::shared_ptr<platform::os::Event> cancel)>
      SendReport;
  // The installed antivirus products; 0, or the probe's failure with the
  // summary left as it was.
  std::function<std::int32_t(AntivirusSummary& summary)> ProbeAntivirus;
  // The notification to the client.
  std::function<void(ToasterKind kind, const std::wstring& text)> NotifyToaster;
};

inline constexpr std::int64_t kSecondsPerDay = 86400;

// Seconds since 1970 on the context's clock.
std::int64_t CalendarSeconds(const platform::os::Clock& clock);

// Sends the report once a day: true when it was sent or is not due yet, false
// when a valid signed configuration sets "Telemetry" to 0 (or leaves it out):
// the caller then stops asking. `last_report` is the caller's, 0 at first.
bool RunDailyStatistics(const DirtyWorkContext& context, std::int64_t& last_report,
                        const std::shared_ptr<platform::os::Event>& cancel = nullptr);

// The offer toaster due at `now` (seconds since 1970) for a first unprotected
// detection and a last display (0: never shown): kind 28 in the first two
// weeks, 27 later; none when it is not due. A first detection in the future
// counts as now.
std::optional<ToasterKind> DueCrossSellToaster(std::int64_t now, std::int64_t first_detection,
                                               std::int64_t last_display);

// Shows the offer when it is due and no other antivirus product protects the
// machine. A failed probe tells nothing about protection and shows nothing.
void CheckZPXCrossSellToaster(const DirtyWorkContext& context);

}  // namespace Veilpath

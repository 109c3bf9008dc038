#include "kzr/settings/property.h"
#include "kzr/settings/signed_custom_file.h"
#include "service/host/worker/dirty_work.h"

#include <chrono>

namespace Veilpath {

std::int64_t CalendarSeconds(const platform::os::Clock& clock) {
  return std::chrono::duration_cast<std::chrono::seconds>(clock.WallTime().time_since_epoch()).count();
}

bool RunDailyStatistics(const DirtyWorkContext& context, std::int64_t& last_report,
                        const std::shared_ptr<platform::os::Event>& cancel) {
  const std::int64_t now = CalendarSeconds(*context.Clock);
  if (now - last_report < kSecondsPerDay) return true;
  // Only a configuration whose signature holds may turn the report off.
  kzr::settings::SignedCustomFile config;
  if (context.Paths.LoadSignedConfig(config) == 0) {
    kzr::settings::FlushPropertyCache();
    std::int64_t telemetry = 0;
    config.Get(L"Veilpath", L"Telemetry", 0, telemetry);
    if (telemetry == 0) return false;
  }
  last_report = now;
  std::uint32_t backupver = 0;
  context.Paths.properties().Get(PropertyUri::kVersionBuild, backupver);
  try {
    if (context.SendReport) context.SendReport(static_cast<std::int32_t>(backupver), "Veilpath", cancel);
  } catch (...) {
    // A report that fails is not tried again before the next day.
  }
  return true;
}

}  // namespace Veilpath

/*
 * Decides at each wake-up whether the offer toaster is due and, if so, records the display time
 * and notifies the client. The days count from the first check that found no other antivirus
 * product; that moment and the last display are stored as properties, so the schedule does not
 * depend on how long the service runs. DueCrossSellToaster holds the whole schedule and touches no
 * state.
 */
#include "kzr/settings/property.h"
#include "service/host/worker/dirty_work.h"

#include <algorithm>
#include <array>

namespace Veilpath {
namespace {

constexpr std::array<std::int64_t, 6> kOfferDays = {5, 7, 9, 11, 14, 21};
constexpr std::int64_t kFirstWeeksEnd = 14;
constexpr std::int64_t kEveryTwoWeeksFrom = 35;
// A day and two weeks, each less two minutes, so that an hourly wake-up that
// comes a little early does not miss its turn.
constexpr std::int64_t kDayPause = 86280;
constexpr std::int64_t kTwoWeeksPause = 1209480;

bool AnotherProductProtects(const AntivirusSummary& summary) {
  return summary.QuorvAntivirus == 1 || summary.McAfee == 1 || summary.Norton == 1 || summary.OtherAntivirus == 1;
}

}  // namespace

std::optional<ToasterKind> DueCrossSellToaster(std::int64_t now, std::int64_t first_detection,
                                               std::int64_t last_display) {
  // Whole days, rounded down: 5 days and 23 hours is still day 5. Offer days are matched exactly,
  // so one that passes without a check is not made up for.
  const std::int64_t days = std::max<std::int64_t>(0, now - first_detection) / kSecondsPerDay;
  const bool offer_day = std::find(kOfferDays.begin(), kOfferDays.end(), days) != kOfferDays.end();
  const bool due = (offer_day && now >= last_display + kDayPause) ||
                   (days >= kEveryTwoWeeksFrom && now >= last_display + kTwoWeeksPause);
  if (!due) return std::nullopt;
  // Day 11 still gets the early kind; day 14 is the first with the late one.
  return days < kFirstWeeksEnd ? ToasterKind::ToasterZPXCrossSellEarly : ToasterKind::ToasterZPXCrossSellLate;
}

void CheckZPXCrossSellToaster(const DirtyWorkContext& context) {
  AntivirusSummary summary;
  if (!context.ProbeAntivirus || context.ProbeAntivirus(summary) != 0) return;
  std::wstring ini;
  if (context.Paths.GetUserIniPath(ini) != 0) return;
  kzr::settings::FlushPropertyCache();
  std::int64_t dont_show = 0;
  kzr::settings::GetPropertyFromCustomFile(ini, L"Veilpath", L"DontShowZPXCrossSellToaster", 0, dont_show);
  if (AnotherProductProtects(summary) || dont_show != 0) return;

  const auto& properties = context.Paths.properties();
  const std::int64_t now = CalendarSeconds(*context.Clock);
  std::int64_t first_detection = 0;
  properties.Get(PropertyUri::kFirstUnprotectedStateDetectionTime, first_detection);
  // 0 means nothing is stored yet. Counting then starts now, at day 0, which is no offer day, so
  // this call shows nothing.
  if (first_detection == 0) {
    first_detection = now;
    properties.Set(PropertyUri::kFirstUnprotectedStateDetectionTime, first_detection);
  }
  std::int64_t last_display = 0;
  properties.Get(PropertyUri::kZPXCrossSellToasterDisplayTime, last_display);
  const auto kind = DueCrossSellToaster(now, first_detection, last_display);
  if (!kind) return;
  // Without this, the next hourly check on the same offer day would show the toaster again.
  properties.Set(PropertyUri::kZPXCrossSellToasterDisplayTime, now);
  if (context.NotifyToaster) context.NotifyToaster(*kind, summary.WindowsDefender == 1 ? L"1" : L"0");
}

}  // namespace Veilpath

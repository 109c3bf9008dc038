/*
 * Decides, from the facts it is handed, whether a newer release may be offered; the time comes in
 * with those facts, so the answer depends on nothing else.
 */
#include "client/app/update/update_rule.h"

#include <algorithm>
#include <charconv>

namespace {

constexpr std::uint32_t kOemQd = 4;
constexpr std::chrono::seconds kOemQdQuietTime{172800};  // 2 days

// Seconds since the first run; 0 for a stamp that is no number or lies ahead.
std::int64_t SecondsSinceFirstRun(const std::wstring& stamp, std::chrono::system_clock::time_point now) {
  const auto now_seconds = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
  if (stamp.empty() || !std::all_of(stamp.begin(), stamp.end(), [](wchar_t c) { return c >= L'0' && c <= L'9'; })) {
    return 0;
  }
  const std::string digits(stamp.begin(), stamp.end());
  std::int64_t seconds = 0;
  // Digits too long for 64 bits come back as an error and end as 0, like a stamp in the future.
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), seconds);
  if (error != std::errc() || seconds > now_seconds) return 0;
  return now_seconds - seconds;
}

}  // namespace

bool IsUpdateAvailable(const UpdateFacts& facts) {
  if (!facts.data_folder_known || !facts.latest_release) return false;
  if (facts.oem_kind == kOemQd &&
      SecondsSinceFirstRun(facts.first_run_timestamp, facts.now) < kOemQdQuietTime.count()) {
    return false;
  }
  // 0x100000005 compares as 5, while 0xFFFFFFFF becomes -1 and is above no build, because the
  // installed build is widened without a sign.
  const auto latest = static_cast<std::int32_t>(static_cast<std::uint64_t>(*facts.latest_release) & 0xFFFFFFFFU);
  return *facts.latest_release != 0 && facts.installed_build != 0 &&
         static_cast<std::int64_t>(latest) > static_cast<std::int64_t>(facts.installed_build);
}

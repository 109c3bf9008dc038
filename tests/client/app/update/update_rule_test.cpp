#include "client/app/update/update_rule.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Veilpath::testing {
namespace {

constexpr std::chrono::system_clock::time_point kNow{std::chrono::seconds(1'800'000'000)};
constexpr std::int64_t kDay = 86400;

std::wstring StampBefore(std::int64_t seconds) {
  return std::to_wstring(std::chrono::duration_cast<std::chrono::seconds>(kNow.time_since_epoch()).count() - seconds);
}

TEST(UpdateRule, ANewerReleaseOfACheckedConfigurationIsOfferedOnItsDay) {
  struct RuleRow {
    const char* what;
    UpdateFacts facts;
    bool offered;
  };
  const auto facts = [](std::optional<std::int64_t> latest, std::uint32_t installed, std::uint32_t kind = 3,
                        std::wstring stamp = L"", bool data_folder = true) {
    return UpdateFacts{data_folder, latest, installed, kind, std::move(stamp), kNow};
  };
  const std::vector<RuleRow> rows{
      {"newer", facts(4001, 4000), true},
      {"the same", facts(4000, 4000), false},
      {"older", facts(3999, 4000), false},
      {"no installed build", facts(4001, 0), false},
      {"no latest release", facts(0, 4000), false},
      {"no checked configuration", facts(std::nullopt, 4000), false},
      {"no data folder", facts(4001, 4000, 3, L"", false), false},
      {"low 32 bits compared", facts((std::int64_t{1} << 32) + 4001, 4000), true},
      {"low 32 bits negative", facts(0xFFFFFFFFLL, 4000), false},
      {"OEM 4, 1 day after the first run", facts(4001, 4000, 4, StampBefore(kDay)), false},
      {"OEM 4, 3 days after", facts(4001, 4000, 4, StampBefore(3 * kDay)), true},
      {"OEM 4, exactly 2 days after", facts(4001, 4000, 4, StampBefore(2 * kDay)), true},
      {"OEM 4, no stamp", facts(4001, 4000, 4, L""), false},
      {"OEM 4, not a number", facts(4001, 4000, 4, L"x"), false},
      {"OEM 4, a signed number", facts(4001, 4000, 4, L"-5"), false},
      {"OEM 4, beyond 64 bits", facts(4001, 4000, 4, L"99999999999999999999"), false},
      {"OEM 4, in the future", facts(4001, 4000, 4, StampBefore(-3 * kDay)), false},
      {"OEM 6 has no waiting time", facts(4001, 4000, 6, StampBefore(kDay)), true},
  };
  for (const auto& row : rows) EXPECT_EQ(IsUpdateAvailable(row.facts), row.offered) << row.what;
}

}  // namespace
}  // namespace Veilpath::testing

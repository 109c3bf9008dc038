/*
 * Tests the daily report step by calling RunDailyStatistics directly on virtual time. The caller
 * owns last_report and passes it back in, so it carries the once-a-day rule from call to call. The
 * return value tells whether reporting is enabled, not whether a report was sent.
 */
#include "tests/service/host/worker/worker_fixture.h"

#include <gtest/gtest.h>

namespace Veilpath::testing {
namespace {

class DailyStatistics : public WorkerFixture {};

TEST_F(DailyStatistics, OnlyAValidSignedConfigurationTurnsTheReportOff) {
  const struct {
    const char* config;  // nullptr: no file
    bool tampered;
    bool enabled;
  } cases[] = {
      {nullptr, false, true},
      {"[Veilpath]\nTelemetry=1\n", false, true},
      {"[Veilpath]\nTelemetry=0\n", false, false},
      {"[Veilpath]\nOther=1\n", false, false},  // no key reads as 0
      {"[Veilpath]\nTelemetry=0\n", true, true},
  };
  for (const auto& c : cases) {
    std::filesystem::remove(data_ / "config/veilpath.cfg");
    if (c.config != nullptr) WriteSignedConfig(c.config);
    if (c.tampered) TamperSignedConfig();
    // Zero makes a report due in every case, so a missing one can only come from the
    // configuration. A tampered file counts like no file and leaves reporting on.
    std::int64_t last_report = 0;
    const auto reports_before = Reports().size();
    EXPECT_EQ(RunDailyStatistics(Context(), last_report), c.enabled) << (c.config ? c.config : "no file");
    EXPECT_EQ(Reports().size() - reports_before, c.enabled ? 1U : 0U);
    EXPECT_EQ(last_report, c.enabled ? Now() : 0);
  }
}

TEST_F(DailyStatistics, ReportsOnceADayWithTheBuildNumberAndAFailedSendWaitsForTheNextDay) {
  SetRegistry(PropertyUri::kVersionBuild, std::int64_t{4711});
  report_fails_ = true;
  std::int64_t last_report = 0;
  EXPECT_TRUE(RunDailyStatistics(Context(), last_report));
  report_fails_ = false;
  // The failed attempt still set last_report, so 86399 s later nothing is due and one second more
  // makes it due. The fixture records before it throws, so the count of 1 is the failed send.
  clock_->Advance(std::chrono::seconds(86399));
  EXPECT_TRUE(RunDailyStatistics(Context(), last_report));
  EXPECT_EQ(Reports().size(), 1U);
  clock_->Advance(std::chrono::seconds(1));
  EXPECT_TRUE(RunDailyStatistics(Context(), last_report));
  const auto reports = Reports();
  ASSERT_EQ(reports.size(), 2U);
  EXPECT_EQ(reports[1], "4711 Veilpath at " + std::to_string(Now()));
}

}  // namespace
}  // namespace Veilpath::testing

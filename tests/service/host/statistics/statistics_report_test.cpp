/*
 * Pins down the text of the statistics request: the report's keys, the body and the headers made
 * from it, the system description and the scan for security processes. The report tests build from
 * the fixture's fixed sources, which are read again on each build, so a test can change the
 * fixture between two reports and keep the same product info.
 */
#include "service/host/statistics/statistics_report.h"

#include "service/host/statistics/running_security_processes.h"
#include "service/host/statistics/security_process_table.h"
#include "tests/service/host/statistics/statistics_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace Veilpath::testing {
namespace {

using testing::FixedStatistics;

TEST(StatisticsReport, FixedInputsGiveTheExactBody) {
  FixedStatistics fixed;
  const StatisticsProductInfo info(fixed.sources);
  const std::string body = StatisticsBody(BuildStatisticsReport(info, 1234, "Veilpath", fixed.sources));
  EXPECT_EQ(body, fixed.ExpectedBody());
}

TEST(StatisticsReport, SecurityCenterAndProcessKeysFollowWhatIsThere) {
  FixedStatistics fixed;
  const StatisticsProductInfo info(fixed.sources);
  fixed.center.service_running = false;
  fixed.sources.Processes.Ids = [] { return std::vector<std::uint32_t>{5}; };
  StatisticsReport report = BuildStatisticsReport(info, 0, "Veilpath", fixed.sources);
  // A stopped Security Center gives no product keys; no security process, two empty values.
  EXPECT_EQ(report.count("WscAV") + report.count("WscAS") + report.count("WscFW"), 0U);
  EXPECT_EQ(report.at("SvcWscRunning"), "0");
  EXPECT_EQ(report.at("RunningAVsNames"), "");
  EXPECT_EQ(report.at("RunningAVsProcs"), "");

  // A failing process list does not abort the report. The error text becomes the names value, its
  // double quotes turned into single ones, and the processes key is left out, not empty.
  fixed.sources.Processes.Ids = []() -> std::vector<std::uint32_t> {
    throw kzr::exceptions::error(5, "Unable to take a \"snapshot\" of the running processes!");
  };
  report = BuildStatisticsReport(info, 0, "Veilpath", fixed.sources);
  EXPECT_EQ(report.at("RunningAVsNames"), "exception:Unable to take a 'snapshot' of the running processes!");
  EXPECT_EQ(report.count("RunningAVsProcs"), 0U);
  EXPECT_TRUE(StatisticsBody(report).starts_with("RunningAVsNames=exception:"));
}

TEST(StatisticsReport, BodyDropsControlCharactersAndEveryFinalLineBreak) {
  // Line breaks inside values are dropped, so those left in the body only separate entries; 0x7F
  // goes too.
  const StatisticsReport report{{"a", "x\n"}, {"b", "1\x7f\r\n"}, {"c", "\n\n"}};
  EXPECT_EQ(StatisticsBody(report), "a=x\nb=1\nc=");
  EXPECT_EQ(StatisticsBody({}), "");
}

TEST(StatisticsReport, HeadersCarryTheBodysMd5InBase64) {
  // Base64 covers the 16 raw digest bytes, not their hex text, hence 24 characters.
  EXPECT_EQ(StatisticsHeaders("abc"), "Content-Type: oknu4/stats\r\nContent-MD5: kAFQmDzST7DWlj99KOF/cg==\r\n");
  EXPECT_EQ(StatisticsHeaders(""), "Content-Type: oknu4/stats\r\nContent-MD5: 1B2M2Y8AsgTpgAmY7PhCfg==\r\n");
}

TEST(StatisticsReport, OsTextNamesServersAndThirtyTwoBitSystems) {
  auto system = std::make_shared<FakeSystemInformation>();
  OsVersion server = FakeSystemInformation::Version(6, 3, 9600);
  server.ProductType = 3;
  // The minor number goes into the upper 16 bits: 1 * 65536 + 2 = 65538.
  server.ServicePackMajor = 2;
  server.ServicePackMinor = 1;
  system->real_version = server;
  system->wow64 = false;
  const ScopedSystemInformation scope(system);
  EXPECT_EQ(OsText(), "win,6,3,2,9600,65538,0srv");
}

TEST(SecurityProcessTable, HoldsEveryRowAndMatchesNamesWithoutCase) {
  const auto table = SecurityProcessTable();
  EXPECT_EQ(table.size(), 228U);
  std::set<std::string_view> vendors;
  for (const auto& row : table) vendors.insert(row.vendor);
  EXPECT_EQ(vendors.size(), 57U);

  ProcessList processes;
  processes.Ids = [] { return std::vector<std::uint32_t>{1, 2, 3, 4}; };
  processes.ImagePath = [](std::uint32_t id) -> std::wstring {
    switch (id) {
      case 1: return L"/x/SM\u03b4RTP.EXE";  // the small delta row, other letters in capitals
      case 2: return L"/x/sm\u0394rtp.exe";  // the capital delta row
      case 3: return L"/x/zaprivacyservice.exe";
      default: return L"/x/ZAPrivacyService.exe.old";
    }
  };
  // Both delta rows share a vendor, so Smadav appears once. Procs shows the table's spelling, not
  // the path's, in byte order: Z before s, CE 94 before CE B4. Process 4 is left out because the
  // whole file name must match.
  const RunningSecurityProcesses running = ScanRunningSecurityProcesses(processes);
  EXPECT_EQ(running.Names, "Smadav;ZoneAlarm");
  EXPECT_EQ(running.Procs, "ZAPrivacyService.exe;sm\xCE\x94rtp.exe;sm\xCE\xB4rtp.exe");
}

}  // namespace
}  // namespace Veilpath::testing

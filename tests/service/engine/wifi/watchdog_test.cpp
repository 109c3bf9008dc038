// Construction and the notification gates of the watchdog, on a fake source.
#include "service/engine/common/vpn_exception.h"
#include "service/engine/wifi/ssid_text.h"
#include "tests/service/engine/wifi/watchdog_fixture.h"

#include <cerrno>
#include <string>
#include <vector>

namespace Veilpath::testing {
namespace {

using Strings = std::vector<std::string>;

// Each row breaks one construction step while those before it succeed, so code and text show how
// far the constructor got.
TEST_F(WifiWatchdogFixture, EachFailedConstructionStepThrowsItsText) {
  struct Case {
    const char* step;
    bool no_source;
    std::error_code load, open, registration;
    std::int32_t code;
    std::wstring message;
  };
  // The source reports errno values, while the exception carries other numbers: ENOENT (2) stays
  // 2, ESRCH (3) becomes 1062 and EACCES (13) becomes 5. A factory that gives no source has no
  // error to convert and yields 127.
  const std::error_code no_bus(ENOENT, std::system_category());
  const std::error_code not_running(ESRCH, std::system_category());
  const std::error_code refused(EACCES, std::system_category());
  const Case cases[] = {
      {"no source", true, {}, {}, {}, 127, L"Failed to load wlanapi.dll functions"},
      {"load", false, no_bus, {}, {}, 2, L"Failed to load wlanapi.dll"},
      {"open", false, {}, not_running, {}, 1062, L"Failed to open handle to WLAN"},
      {"register", false, {}, {}, refused, 5, L"Failed to register WLAN notification"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.step);
    link_->load = row.load;
    link_->open = row.open;
    link_->registration = row.registration;
    auto config = Config(probe_server_.Port());
    if (row.no_source) config.CreateSource = [] { return std::unique_ptr<platform::net::WlanSource>(); };
    try {
      WifiWatchdog watchdog([](const WifiWatchdogEvent&) {}, {clock_, shutdown_}, config);
      ADD_FAILURE() << "constructed";
    } catch (const VpnException& error) {
      EXPECT_EQ(error.Code, row.code);
      EXPECT_EQ(error.Message, row.message);
    }
  }
  // Registered for ACM and MSM once every step works.
  link_->registration = {};
  // The last row left load and open without an error, so clearing the registration error is enough
  // for construction to succeed.
  const auto watchdog = Make(probe_server_.Port());
  EXPECT_EQ(link_->sources, platform::net::kWlanSourceAcm | platform::net::kWlanSourceMsm);
}

// One watchdog lives through all steps, so each row depends on the state the rows before it left.
// Reordering them changes what is expected.
TEST_F(WifiWatchdogFixture, OnlyTheFirstUnsecuredConnectionAndItsEndAreReported) {
  ServeProbe({"SSID"});
  struct Step {
    WlanNotification notification;
    std::int32_t last_event_kind;  // after the step
    Strings reports;               // all reports so far
  };
  // These three differ from an accepted join in one field each, so a rejection can be put down to
  // that field.
  auto failed = Joined("cafe");
  failed.reason = 2;
  auto short_data = Joined("cafe");
  short_data.size = platform::net::kWlanConnectionDataSize - 1;
  auto other_source = Joined("cafe");
  other_source.source = platform::net::kWlanSourceMsm;
  const Step steps[] = {
      {Left("cafe"), 0, {}},                    // nothing reported yet: ignored
      {Joined("home", true), 0, {}},            // WPA2
      {failed, 0, {}},                          // a connection that failed
      {short_data, 0, {}},                      // less than the connection data
      {other_source, 0, {}},                    // not ACM
      {Joined("cafe"), 1, {"1 cafe"}},          // the first open network
      {Joined("airport"), 1, {"1 cafe"}},       // a second open one while it is reported
      {Left("home", true), 1, {"1 cafe"}},      // leaving a secured one changes nothing
      {Left("cafe"), 2, {"1 cafe", "2 cafe"}},  // leaving the reported one
      {Left("cafe"), 2, {"1 cafe", "2 cafe"}},  // told once
      {Joined("airport"), 1, {"1 cafe", "2 cafe", "1 airport"}},
  };
  const auto watchdog = Make(probe_server_.Port());
  EXPECT_EQ(watchdog->LastEventKind(), 0);
  int index = 0;
  for (const auto& step : steps) {
    SCOPED_TRACE("step " + std::to_string(index++));
    link_->Notify(step.notification);
    // Checked without waiting, so the kind has to be recorded before Notify returns. The report
    // itself may come later from a dispatch thread, which is why the next line waits.
    EXPECT_EQ(watchdog->LastEventKind(), step.last_event_kind);
    // A row that adds no report returns from here at once. A stray report that came late would
    // show as an extra entry in a later row.
    EXPECT_EQ(reports_.WaitFor(step.reports.size()), step.reports);
  }
  // Asked after the last row, which leaves "airport" joined and reported.
  EXPECT_TRUE(OnUnsecuredNetwork());
}

TEST(WifiSsidText, ValidUtf8IsTheNameAndAnythingElseIsEmpty) {
  struct Case {
    std::string bytes;
    std::wstring text;
  };
  // The bytes c3 a9 are one character in UTF-8, while a lone e9 starts a sequence that never
  // continues, so the whole name becomes empty and not "caf". The name with a zero byte needs
  // explicit lengths, since building it from a plain literal would stop after "a".
  const Case cases[] = {
      {"cafe", L"cafe"},
      {"caf\xc3\xa9", L"caf\u00e9"},
      {"caf\xe9", L""},  // Latin-1 is not UTF-8
      {"", L""},
      {std::string("a\0b", 3), std::wstring(L"a\0b", 3)},
      {"\xf0\x9f\x93\xb6", L"\U0001F4F6"},
  };
  for (const auto& row : cases) EXPECT_EQ(SsidText(row.bytes), row.text) << row.bytes;
}

}  // namespace
}  // namespace Veilpath::testing

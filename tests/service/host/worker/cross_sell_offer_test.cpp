/*
 * Tests when the cross-sell toaster is due and what keeps it away. DueCrossSellToaster is checked
 * as a pure function of the current time, the first detection and the last display.
 * CheckZPXCrossSellToaster is then run against the fixture, where both times persist in the
 * registry between calls and shown toasters are recorded as kind and flag.
 */
#include "tests/service/host/worker/worker_fixture.h"

#include <gtest/gtest.h>

#include <optional>

namespace Veilpath::testing {
namespace {

constexpr std::int64_t kDay = 86400;
constexpr std::int64_t kNow = 1700000000;
constexpr auto kEarly = ToasterKind::ToasterZPXCrossSellEarly;
constexpr auto kLate = ToasterKind::ToasterZPXCrossSellLate;

TEST(CrossSellOffer, DueOnTheOfferDaysAfterADayAndFromDay35EveryTwoWeeks) {
  const struct {
    std::int64_t days;
    std::int64_t since_display;  // 0: never shown
    std::optional<ToasterKind> due;
  } cases[] = {
      {4, 0, std::nullopt},
      {5, 0, kEarly},
      {9, 86280, kEarly},        // 23 h 58 min: one day less two minutes
      {9, 86160, std::nullopt},  // 23 h 56 min
      {11, kDay, kEarly},
      {14, kDay, kLate},
      {21, kDay, kLate},
      {22, 0, std::nullopt},
      {35, 13 * kDay, std::nullopt},
      {35, 14 * kDay - 120, kLate},  // two weeks less two minutes
      {36, 0, kLate},
  };
  for (const auto& c : cases) {
    // The extra minute puts each case just inside its day, clear of the boundary. A last display
    // of 0 means never shown, so it is passed as 0 and not as kNow, which would mean shown just
    // now.
    const std::int64_t first = kNow - c.days * kDay - 60;
    const std::int64_t last = c.since_display == 0 ? 0 : kNow - c.since_display;
    EXPECT_EQ(DueCrossSellToaster(kNow, first, last), c.due) << "day " << c.days << ", " << c.since_display << " s";
  }
}

TEST(CrossSellOffer, AFirstDetectionInTheFutureCountsAsNowNotAsAHugeDayCount) {
  // Day 0 is no offer day. A negative difference read as unsigned would land far beyond day 35 and
  // make the late toaster due.
  EXPECT_EQ(DueCrossSellToaster(kNow, kNow + 40 * kDay, 0), std::nullopt);
  EXPECT_EQ(DueCrossSellToaster(kNow, kNow + 1, kNow - 20 * kDay), std::nullopt);
}

class CrossSellCheck : public WorkerFixture {};

TEST_F(CrossSellCheck, WritesTheFirstDetectionOnceAndShowsOnDayFiveWithTheDefenderFlag) {
  summary_.WindowsDefender = 1;
  CheckZPXCrossSellToaster(Context());
  const std::int64_t first = Registry(PropertyUri::kFirstUnprotectedStateDetectionTime);
  EXPECT_EQ(first, Now());
  EXPECT_TRUE(Toasters().empty());

  clock_->Advance(std::chrono::hours(24 * 5));
  CheckZPXCrossSellToaster(Context());
  EXPECT_EQ(Registry(PropertyUri::kFirstUnprotectedStateDetectionTime), first) << "written once";
  EXPECT_EQ(Registry(PropertyUri::kZPXCrossSellToasterDisplayTime), Now());
  EXPECT_EQ(Toasters(), std::vector<std::string>{"28 1"});
  // The same day again: shown already.
  clock_->Advance(std::chrono::hours(1));
  // Still day 5, but only 3600 s after the display, short of the required day.
  CheckZPXCrossSellToaster(Context());
  EXPECT_EQ(Toasters().size(), 1U);
}

TEST_F(CrossSellCheck, NothingIsShownWhenTheProbeFailsAnotherProductProtectsOrTheUserSaidNo) {
  // Day 5 makes the early toaster due in each case, so only the case's own condition can hold it
  // back.
  SetRegistry(PropertyUri::kFirstUnprotectedStateDetectionTime, Now() - 5 * kDay);
  const struct {
    const char* why;
    std::int32_t probe_result;
    AntivirusSummary summary;
    const char* ini;
  } cases[] = {
      {"the probe failed", static_cast<std::int32_t>(0x8004100E), {}, ""},
      {"McAfee protects", 0, {.McAfee = 1}, ""},
      {"another product protects", 0, {.OtherAntivirus = 1}, ""},
      {"the user said no", 0, {}, "[Veilpath]\nDontShowZPXCrossSellToaster=1\n"},
  };
  for (const auto& c : cases) {
    {
      // The lock must end with this block: the check calls the probe on this same thread, and the
      // probe takes mutex_ itself.
      const std::lock_guard lock(mutex_);
      probe_result_ = c.probe_result;
      summary_ = c.summary;
    }
    WriteIni(c.ini);
    CheckZPXCrossSellToaster(Context());
    EXPECT_TRUE(Toasters().empty()) << c.why;
  }
  // A product in its other state (2) does not stand in the way.
  {
    const std::lock_guard lock(mutex_);
    probe_result_ = 0;
    summary_ = {.McAfee = 2};
  }
  // Clears the refusal left by the last case, which would otherwise still block the toaster.
  WriteIni("");
  CheckZPXCrossSellToaster(Context());
  EXPECT_EQ(Toasters(), std::vector<std::string>{"28 0"});
}

}  // namespace
}  // namespace Veilpath::testing

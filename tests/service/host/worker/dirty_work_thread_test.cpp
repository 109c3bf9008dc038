/*
 * Runs the real worker thread against a manual virtual clock, so hours pass only when a test
 * advances them. Each step follows the same order: wait until the worker is blocked, advance the
 * clock, then wait until it has worked and blocked again before reading results. A separate test
 * covers how the thread base class ends a thread whose Run throws.
 */
#include "service/host/worker/dirty_work_thread.h"

#include "service/host/environment/oem_build_kind.h"
#include "tests/service/host/worker/worker_fixture.h"

#include <gtest/gtest.h>

#include <thread>

namespace Veilpath::testing {
namespace {

using std::chrono::hours;
using std::chrono::milliseconds;
using std::chrono::minutes;

class DirtyWorkThreadTest : public WorkerFixture {
 protected:
  DirtyWorkThreadTest() : WorkerFixture(platform::os::VirtualClock::Mode::kManual) {}

  // Lets the worker's current wait time out and waits, in real time, until
  // it has done its work and waits again.
  void WakeAfter(milliseconds duration) {
    // The count is taken before the advance because a blocked thread alone proves nothing: the
    // worker may still sit in its old wait. Only a newly recorded wait shows that it has finished
    // its round.
    const auto waits = clock_->TimedWaits().size();
    clock_->Advance(duration);
    for (int tries = 0; tries < 2000 && clock_->TimedWaits().size() <= waits; ++tries) {
      std::this_thread::sleep_for(milliseconds(1));
    }
    ASSERT_TRUE(clock_->WaitForBlockedThreads(1, milliseconds(5000)));
  }

  void StartWorker(std::int32_t kind) {
    ASSERT_TRUE(worker_.Start(kind));
    // Without this, the clock could advance before the worker has begun the wait that the advance
    // is meant to end.
    ASSERT_TRUE(clock_->WaitForBlockedThreads(1, milliseconds(5000)));
  }

  // Its callbacks use the fixture's clock, mutex and lists. As a member of the derived class it is
  // built after them and destroyed before them.
  DoDirtyWorkThread worker_{Context()};
};

TEST_F(DirtyWorkThreadTest, WakesAfterHalfAnHourThenHourlyAndReportsOnceADay) {
  StartWorker(OemBuildKind::kTolu);
  EXPECT_EQ(worker_.name(), "KWSDirtyWorkThread");
  EXPECT_EQ(clock_->TimedWaits(), std::vector<milliseconds>{minutes(30)});
  EXPECT_TRUE(Reports().empty());

  WakeAfter(minutes(30));
  EXPECT_EQ(Reports().size(), 1U);
  EXPECT_EQ(clock_->TimedWaits().back(), hours(1));
  EXPECT_EQ(Registry(PropertyUri::kFirstUnprotectedStateDetectionTime), Now()) << "kind 6 runs the offer check";
  for (int hour = 1; hour < 24; ++hour) WakeAfter(hours(1));
  EXPECT_EQ(Reports().size(), 1U) << "23 hours after the first report";
  // The 24th hourly wake brings the gap to 24 * 3600 = 86400 s, a full day.
  WakeAfter(hours(1));
  EXPECT_EQ(Reports().size(), 2U);

  worker_.Stop();
  EXPECT_FALSE(worker_.handle()) << "joined";
}

TEST_F(DirtyWorkThreadTest, ATelemetryOfZeroEndsTheReportsForTheWorkersLifeAndOtherKindsMakeNoOffer) {
  WriteSignedConfig("[Veilpath]\nTelemetry=0\n");
  StartWorker(OemBuildKind::kQd);
  WakeAfter(minutes(30));
  // Turned on again, it is not asked for again before the service restarts.
  WriteSignedConfig("[Veilpath]\nTelemetry=1\n");
  // 25 hours span more than a day, so a report would have come due if the new setting were read.
  for (int hour = 0; hour < 25; ++hour) WakeAfter(hours(1));
  EXPECT_TRUE(Reports().empty());
  EXPECT_EQ(Registry(PropertyUri::kFirstUnprotectedStateDetectionTime), 0);
}

TEST_F(DirtyWorkThreadTest, StopEndsTheWaitAtOnceAndASecondStopDoesNothing) {
  StartWorker(OemBuildKind::kNone);
  const auto started = std::chrono::steady_clock::now();
  // Nobody advances the clock, so the half-hour wait cannot time out; Stop itself must end it, and
  // without a round of work.
  worker_.Stop();
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
  EXPECT_TRUE(Reports().empty());
  worker_.Stop();  // a second stop does nothing
}

class ThrowingThread final : public kzr::threading::thread {
 public:
  ThrowingThread() : kzr::threading::thread("Thrower") {}
  // Joins while the object is still whole, so Run cannot outlive it.
  ~ThrowingThread() override { Join(platform::os::RealClock::Instance()); }
  std::uint32_t Run() override { throw std::runtime_error("escaped"); }
  bool Start() { return BeginThread() == 0; }
  kzr::base::ThreadHandle Handle() const { return handle(); }
};

TEST(KzrThread, AnExceptionThatLeavesRunEndsTheThreadWithCode574) {
  ThrowingThread thread;
  ASSERT_TRUE(thread.Start());
  const auto handle = thread.Handle();
  // The exit code is read only after the thread has ended.
  ASSERT_EQ(kzr::base::dep_osWaitForThread(handle, 5000), 0);
  EXPECT_EQ(handle->ExitCode(), 574U);
  EXPECT_NE(thread.id(), 0U);
}

}  // namespace
}  // namespace Veilpath::testing

/*
 * Checks what waits return and which events they use up. A table of single-threaded cases runs
 * once on the real clock and once on a virtual one, followed by a set from another thread and by
 * lists that must be refused. The BlockedWaiters tests then start threads on a manual virtual
 * clock, wait until the clock counts them as blocked, and only then set events or advance time.
 * That order is what lets them check exactly who was released.
 */
#include "platform/os/event.h"
#include "platform/os/last_error.h"
#include "platform/os/virtual_clock.h"
#include "platform/os/wait.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace platform::os {
namespace {

using std::chrono::seconds;
constexpr auto M = ResetMode::kManual;
constexpr auto A = ResetMode::kAuto;

using Events = std::vector<std::shared_ptr<Event>>;

// One row of the table: create the events, run before if given, wait, compare the result, then
// poll each event against set_after. The entries of wait_on are indices into events, so a row can
// name the same event twice.
struct SemanticsCase {
  const char* name;
  std::vector<std::pair<ResetMode, bool>> events;  // mode, initially set
  std::function<void(const Events&)> before;
  bool wait_all;
  std::vector<std::size_t> wait_on;
  WaitResult expected;
  std::vector<bool> set_after;
};

// The index is compared for timeouts too, so a timed-out wait must report 0.
const WaitResult kTimedOut{WaitStatus::kTimeout, 0};
// A successful wait for all events also reports index 0.
WaitResult Signalled(std::size_t index) { return {WaitStatus::kSignalled, index}; }

// In "wait any returns the lowest set index", event 0 is unset, so the wait returns 1 and takes
// that auto event. The manual event 2 stays set, which gives false, false, true afterwards.
const SemanticsCase kSemantics[] = {
    {"manual set stays set for later waits", {{M, true}}, {}, false, {0}, Signalled(0), {true}},
    {"auto set is taken by the wait", {{A, true}}, {}, false, {0}, Signalled(0), {false}},
    {"unset event times out", {{M, false}}, {}, false, {0}, kTimedOut, {false}},
    {"set then reset leaves nothing for a later wait",
     {{M, false}},
     [](const Events& e) {
       e[0]->Set();
       e[0]->Reset();
     },
     false,
     {0},
     kTimedOut,
     {false}},
    {"two sets of an auto event count once",
     {{A, false}},
     [](const Events& e) {
       e[0]->Set();
       // The event is already set, so this adds nothing: one wait uses it up and the later poll
       // finds it unset.
       e[0]->Set();
     },
     false,
     {0},
     Signalled(0),
     {false}},
    {"wait any returns the lowest set index",
     {{M, false}, {A, true}, {M, true}},
     {},
     false,
     {0, 1, 2},
     Signalled(1),
     {false, false, true}},
    {"wait any takes only the auto event it returns",
     {{A, true}, {A, true}},
     {},
     false,
     {0, 1},
     Signalled(0),
     {false, true}},
    {"wait any may name an event twice", {{A, true}}, {}, false, {0, 0}, Signalled(0), {false}},
    {"wait all with one unset times out and takes nothing",
     {{A, true}, {M, false}},
     {},
     true,
     {0, 1},
     kTimedOut,
     {true, false}},
    {"wait all takes every auto event together",
     {{A, true}, {M, true}, {A, true}},
     {},
     true,
     {0, 1, 2},
     Signalled(0),
     {false, true, false}},
};

enum class ClockKind { kReal, kVirtual };

class EventSemantics : public testing::TestWithParam<ClockKind> {
 protected:
  // The cast gives both branches the common type Clock&. The real clock is one shared instance,
  // while virtual_ starts at zero for each test.
  Clock& clock() { return GetParam() == ClockKind::kReal ? static_cast<Clock&>(RealClock::Instance()) : virtual_; }
  VirtualClock virtual_;
};

TEST_P(EventSemantics, TableOfResetModesAndWaits) {
  constexpr Milliseconds kTimeout(20);
  for (const auto& c : kSemantics) {
    SCOPED_TRACE(c.name);
    Events events;
    for (const auto& [mode, set] : c.events) events.push_back(Event::Create(mode, set));
    if (c.before) c.before(events);
    WaitList list;
    for (const auto index : c.wait_on) list.push_back(events[index]);

    const auto result = c.wait_all ? WaitAll(list, kTimeout, clock()) : WaitAny(list, kTimeout, clock());
    EXPECT_EQ(result.status, c.expected.status);
    EXPECT_EQ(result.index, c.expected.index);
    for (std::size_t index = 0; index < events.size(); ++index) {
      // A poll takes an auto event as any wait does, so each event is asked exactly once, after
      // the result has been checked.
      EXPECT_EQ(WaitOne(events[index], Milliseconds(0), clock()).signalled(), c.set_after[index]) << index;
    }
  }
  if (GetParam() == ClockKind::kVirtual) {
    // Only the waits that timed out spent (virtual) time.
    EXPECT_EQ(virtual_.Now(), kTimeout * 3);
  }
}

TEST_P(EventSemantics, SetFromAnotherThreadReleasesAnUnboundedWait) {
  const auto first = Event::Create(M, false);
  const auto second = Event::Create(A, false);
  std::thread setter([&] {
    // The pause lets the wait begin first in the usual case, but the result does not depend on it:
    // the event stays set until a wait takes it.
    std::this_thread::sleep_for(Milliseconds(10));
    second->Set();
  });
  EXPECT_EQ(WaitAny({first, second}, kInfinite, clock()), Signalled(1));
  setter.join();
  // The wait above took the auto event, so nothing is left for this poll.
  EXPECT_TRUE(WaitOne(second, Milliseconds(0), clock()).timed_out());
}

INSTANTIATE_TEST_SUITE_P(Clocks, EventSemantics, testing::Values(ClockKind::kReal, ClockKind::kVirtual),
                         [](const auto& test) { return test.param == ClockKind::kReal ? "Real" : "Virtual"; });

TEST(Wait, RefusesBadListsWithTheSystemsErrors) {
  auto& clock = RealClock::Instance();
  const auto event = Event::Create(A, true);
  // Naming an event twice is refused only when waiting for all; the table above shows that waiting
  // for any accepts it.
  const struct {
    WaitList list;
    bool all;
    std::errc error;
  } cases[] = {{{}, false, std::errc::invalid_argument},
               {{event, nullptr}, false, std::errc::bad_file_descriptor},
               {{event, event}, true, std::errc::invalid_argument}};
  for (const auto& c : cases) {
    // Clears the error first, so the value checked below can only come from this wait.
    SetLastError({});
    const auto result = c.all ? WaitAll(c.list, Milliseconds(0), clock) : WaitAny(c.list, Milliseconds(0), clock);
    EXPECT_EQ(result.status, WaitStatus::kFailed);
    EXPECT_EQ(LastError(), c.error);
  }
  EXPECT_TRUE(WaitOne(event, Milliseconds(0), clock).signalled()) << "a refused wait took the event";
}

// Waiters blocked in a virtual timed wait: the test knows they are waiting
// before it acts, so the outcomes below are exact.
class BlockedWaiters : public testing::Test {
 protected:
  void StartWaiter(std::function<WaitResult()> wait) {
    // Each result has its own heap allocation, so the pointer handed to the thread stays valid
    // when results_ grows for the next waiter.
    results_.push_back(std::make_unique<WaitResult>());
    threads_.emplace_back([wait = std::move(wait), result = results_.back().get()] { *result = wait(); });
  }
  // The threads write the results without a lock, so read results_ only after this join.
  void JoinAll() {
    for (auto& thread : threads_) thread.join();
    threads_.clear();
  }
  std::size_t CountSignalled() const {
    std::size_t count = 0;
    for (const auto& result : results_)
      if (result->signalled()) ++count;
    return count;
  }

  // Manual mode keeps the waiters blocked; with automatic advance their timeouts would pass at
  // once.
  VirtualClock clock_{VirtualClock::Mode::kManual};
  std::vector<std::unique_ptr<WaitResult>> results_;
  std::vector<std::thread> threads_;
};

TEST_F(BlockedWaiters, ManualSetThenResetReleasesEveryoneWaitingAtThatMoment) {
  const auto event = Event::Create(M, false);
  for (int i = 0; i < 3; ++i) StartWaiter([&] { return WaitOne(event, seconds(60), clock_); });
  ASSERT_TRUE(clock_.WaitForBlockedThreads(3, seconds(5)));
  event->Set();
  // The reset may come before any waiter has woken. The release must therefore be settled by Set,
  // not by waiters looking at the state again.
  event->Reset();
  JoinAll();
  EXPECT_EQ(CountSignalled(), 3u);
  // Time never moved, so none of the three can have left through its timeout.
  EXPECT_EQ(clock_.Now(), Milliseconds(0));
}

TEST_F(BlockedWaiters, AutoSetReleasesExactlyOneWaiter) {
  const auto event = Event::Create(A, false);
  for (int i = 0; i < 2; ++i) StartWaiter([&] { return WaitOne(event, seconds(60), clock_); });
  ASSERT_TRUE(clock_.WaitForBlockedThreads(2, seconds(5)));
  event->Set();
  event->Reset();  // the signal was already handed over
  // The waiter that got no signal leaves only at its 60 second deadline; without this JoinAll
  // would block forever.
  clock_.Advance(seconds(60));
  JoinAll();
  EXPECT_EQ(CountSignalled(), 1u);
}

TEST_F(BlockedWaiters, WaitAllTakesAutoEventsOnlyWhenAllAreSet) {
  const auto first = Event::Create(A, false);
  const auto second = Event::Create(A, false);
  StartWaiter([&] { return WaitAll({first, second}, seconds(60), clock_); });
  ASSERT_TRUE(clock_.WaitForBlockedThreads(1, seconds(5)));

  first->Set();
  // The poll succeeds only if the blocked wait left the event alone. It also takes the event, so
  // setting second next still leaves the pair incomplete.
  EXPECT_TRUE(WaitOne(first, Milliseconds(0), clock_).signalled()) << "wait all took a lone event";
  second->Set();
  EXPECT_EQ(clock_.BlockedThreads(), 1u);
  // Now both are set at the same time, and the waiter takes them together; the last poll finds
  // neither set.
  first->Set();
  JoinAll();
  EXPECT_TRUE(results_[0]->signalled());
  EXPECT_TRUE(WaitAny({first, second}, Milliseconds(0), clock_).timed_out());
}

TEST_F(BlockedWaiters, WaitAnyOverManyEventsIsReleasedByTheOneThatIsSet) {
  const auto shutdown = Event::Create(M, false);
  const auto refresh = Event::Create(A, false);
  StartWaiter([&] { return WaitAny({shutdown, refresh}, seconds(1800), clock_); });
  ASSERT_TRUE(clock_.WaitForBlockedThreads(1, seconds(5)));
  refresh->Set();
  JoinAll();
  EXPECT_EQ(*results_[0], Signalled(1));
  // The record holds the full timeout asked for, although the signal ended the wait without any
  // time passing.
  EXPECT_EQ(clock_.TimedWaits(), std::vector<Milliseconds>{seconds(1800)});
}

}  // namespace
}  // namespace platform::os

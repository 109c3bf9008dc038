/*
 * Checks that AlternateSignalStack gives the calling thread a signal stack for the owner's
 * lifetime, and that threads started through the platform have one. The kernel keeps this setting
 * per thread, so the first two cases run on fresh threads whose stack is switched off first.
 * CurrentStack asks the kernel itself, which lets the cases compare addresses rather than rely on
 * the class alone.
 */
#include "platform/os/signal_stack.h"

#include "platform/os/clock.h"
#include "platform/os/thread.h"
#include "platform/os/wait.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <atomic>
#include <cstdint>
#include <functional>

namespace platform::os {
namespace {

// A null first argument makes sigaltstack report the current setting without changing it.
stack_t CurrentStack() {
  stack_t current{};
  EXPECT_EQ(::sigaltstack(nullptr, &current), 0);
  return current;
}

// Runs `body` on a thread of the test's own, without an alternate stack to
// begin with (a sanitizer's runtime may have given it one).
void OnBareThread(const std::function<void()>& body) {
  std::thread([&] {
    stack_t off{};
    off.ss_flags = SS_DISABLE;
    ASSERT_EQ(::sigaltstack(&off, nullptr), 0);
    body();
  }).join();
}

TEST(AlternateSignalStack, LastsAsLongAsItsOwnerAndLeavesAnEarlierOneInPlace) {
  OnBareThread([] {
    EXPECT_FALSE(HasAlternateSignalStack());
    {
      const AlternateSignalStack outer;
      const stack_t given = CurrentStack();
      ASSERT_TRUE(HasAlternateSignalStack());
      EXPECT_GE(given.ss_size, 64U * 1024);
      EXPECT_EQ(given.ss_size, AlternateSignalStack::Size());
      {
        const AlternateSignalStack inner;  // finds the outer one and does nothing
      }
      const stack_t after_inner = CurrentStack();
      EXPECT_EQ(after_inner.ss_sp, given.ss_sp) << "the inner owner took the outer one's stack away";
      EXPECT_EQ(after_inner.ss_flags & SS_DISABLE, 0);
    }
    EXPECT_FALSE(HasAlternateSignalStack());
  });
}

TEST(AlternateSignalStack, HandlerAskingForItRunsOnIt) {
  // Static because a lambda has to capture nothing to become a plain handler pointer.
  static std::atomic<std::uintptr_t> handler_frame{0};
  struct sigaction action {};
  action.sa_handler = [](int) {
    const int local = 0;
    handler_frame.store(reinterpret_cast<std::uintptr_t>(&local));
  };
  // Without SA_ONSTACK the handler would run on the thread's ordinary stack even though an
  // alternate one is set.
  action.sa_flags = SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  struct sigaction previous {};
  ASSERT_EQ(::sigaction(SIGUSR2, &action, &previous), 0);
  OnBareThread([] {
    const AlternateSignalStack stack;
    const stack_t given = CurrentStack();
    ::raise(SIGUSR2);
    // raise returns only after the handler has run in this thread, so the address is already
    // stored. A local of the handler has to lie between the stack's base and base plus size.
    const std::uintptr_t frame = handler_frame.load();
    const auto base = reinterpret_cast<std::uintptr_t>(given.ss_sp);
    EXPECT_TRUE(frame > base && frame < base + given.ss_size) << std::hex << frame << " " << base;
  });
  ::sigaction(SIGUSR2, &previous, nullptr);
}

TEST(AlternateSignalStack, EveryWayThePlatformStartsAThreadGivesOne) {
  std::atomic<bool> platform_thread{false};
  const auto thread = Thread::Start([&] {
    platform_thread = HasAlternateSignalStack();
    return 0u;
  });
  ASSERT_NE(thread, nullptr);
  ASSERT_TRUE(WaitOne(thread, kInfinite, RealClock::Instance()).signalled());
  EXPECT_TRUE(platform_thread);

  bool standard_thread = false;
  // A plain bool is enough: join orders the thread's write before the read.
  StartStdThread([&] { standard_thread = HasAlternateSignalStack(); }).join();
  EXPECT_TRUE(standard_thread);
}

}  // namespace
}  // namespace platform::os

// The daily remote toaster: 15 minutes after its start, then every 24 hours,
// a toaster event of kind 31 to the tray window; it ends on its stop event.
#include "client/app/toasters/daily_remote_toaster_task.h"

#include "platform/os/thread.h"
#include "platform/os/virtual_clock.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

using std::chrono::hours;
using std::chrono::milliseconds;
using std::chrono::minutes;

TEST(DailyRemoteToaster, PostsKind31AfterAQuarterOfAnHourThenDaily) {
  struct TrayEvents final : platform::ui::MessageTarget {
    std::intptr_t WindowProc(std::uint32_t message, std::uintptr_t wparam, std::intptr_t lparam) override {
      if (message == WM_KW_TOASTER_EVENT && wparam == 0) kinds.push_back(lparam);
      return 0;
    }
    std::vector<std::intptr_t> kinds;
  } tray;
  std::atomic<platform::ui::WindowHandle> tray_window{0};
  platform::os::VirtualClock clock(platform::os::VirtualClock::Mode::kManual);
  const auto stop = platform::os::Event::Create(platform::os::ResetMode::kManual, false);
  std::thread task([&] { DailyRemoteToasterTask(stop, clock, tray_window); });
  // Waits (real time, bounded) until the task began its n-th wait.
  const auto waiting = [&](std::size_t count) {
    for (int round = 0; round < 5000 && clock.TimedWaits().size() < count; ++round) {
      std::this_thread::sleep_for(milliseconds(1));
    }
    return clock.WaitForBlockedThreads(1, milliseconds(5000)) && clock.TimedWaits().size() == count;
  };

  ASSERT_TRUE(waiting(1));
  clock.Advance(minutes(15));  // no tray window yet: nothing
  ASSERT_TRUE(waiting(2));
  tray_window = platform::ui::RegisterTarget(tray);
  clock.Advance(hours(24));
  ASSERT_TRUE(waiting(3));
  clock.Advance(hours(23));
  stop->Set();
  task.join();
  EXPECT_EQ(clock.TimedWaits(), (std::vector<milliseconds>{minutes(15), hours(24), hours(24)}));
  platform::ui::RunPendingMessages();
  EXPECT_EQ(tray.kinds, std::vector<std::intptr_t>{31});
  platform::ui::UnregisterTarget(tray_window);
}

}  // namespace

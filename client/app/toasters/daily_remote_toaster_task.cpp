/*
 * Uses the wait on the stop event as its timer: each timeout posts one toaster event and sets the
 * next wait to the daily period, and any other result of the wait ends the task.
 */
#include "client/app/toasters/daily_remote_toaster_task.h"

#include "client/app/toasters/toaster_kinds.h"
#include "platform/os/wait.h"

int DailyRemoteToasterTask(const std::shared_ptr<platform::os::Event>& stop, platform::os::Clock& clock,
                           const std::atomic<platform::ui::WindowHandle>& tray_window) {
  platform::os::Milliseconds wait = kFirstDailyToaster;
  while (platform::os::WaitOne(stop, wait, clock).timed_out()) {
    // The window is read afresh on each timeout; a round that finds none is skipped and not made
    // up for later.
    if (const auto tray = tray_window.load(); tray != 0) {
      platform::ui::PostMessage(tray, WM_KW_TOASTER_EVENT, 0, toaster::kDailyRemoteContent);
    }
    wait = kDailyToasterPeriod;
  }
  return 0;
}

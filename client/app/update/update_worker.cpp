#include "client/app/update/update_worker.h"

#include "client/app/shared/client_messages.h"
#include "client/app/shared/vpn_codes.h"
#include "platform/os/wait.h"

namespace {

constexpr platform::os::Milliseconds kTrayPoll{5000};

// What the main window is told while it is shown.
void TellMainWindow(const ClientWords& words, std::uint32_t message) {
  if (const auto main = words.MainWindowHandle.load(); main != 0) platform::ui::PostMessage(main, message, 0, 0);
}

// The tray too: a panel that shows the menu itself keeps the states it was last given.
void TellPhase(const ClientWords& words) {
  TellMainWindow(words, WM_KW_UPDATE_PHASE);
  if (const auto tray = words.TrayWindowHandle.load(); tray != 0) {
    platform::ui::PostMessage(tray, WM_KW_UPDATE_PHASE, 0, 0);
  }
}

// True when the first event fired; the stop event comes first, so that a
// client that ends starts nothing more.
bool Fired(const std::shared_ptr<platform::os::Event>& wanted, const std::shared_ptr<platform::os::Event>& stop,
           platform::os::Clock& clock) {
  const auto woken = platform::os::WaitAny({stop, wanted}, platform::os::kInfinite, clock);
  return woken.signalled() && woken.index == 1;
}

}  // namespace

std::uint32_t UpdateWorker(ClientWords& words, const UpdateWorkerEvents& events, UpdateActions& actions,
                           platform::os::Clock& clock) {
  actions.RemoveEarlierSetups();
  if (!Fired(events.go, events.stop, clock)) return 0;
  if (!words.RunEventSent.exchange(true)) actions.SendRunEvent();
  if (const auto fetched = actions.DownloadUpdateConfig(); fetched != 0) return fetched;
  actions.LaunchCrashReporter();
  actions.StartDailyRemoteToasterTask();
  if (!actions.IsUpdateAvailable()) return 0;

  while (words.TrayWindowHandle.load() == 0) {
    if (platform::os::WaitOne(events.stop, kTrayPoll, clock).signalled()) return 0;
  }
  // A request set before the offer would otherwise start the download unasked.
  events.update_requested->Reset();
  platform::ui::PostMessage(words.TrayWindowHandle.load(), WM_KW_UPDATE_AVAILABLE, 0, 0);
  if (!Fired(events.update_requested, events.stop, clock)) return 0;

  words.UpdatePhase = kUpdateDownloading;
  TellPhase(words);
  std::uint32_t result = actions.DownloadSetup();
  if (result != 0) {
    if (const auto tray = words.TrayWindowHandle.load(); tray != 0) {
      platform::ui::PostMessage(tray, WM_KW_ERROR_EVENT, 0, client_vpn::ErrorInDownloadedFile);
    }
  } else {
    words.UpdatePhase = kUpdateRunning;
    TellPhase(words);
    result = actions.RunSetup();
  }
  words.UpdatePhase = kUpdateIdle;
  // Posted, never sent: ExitInstance may be waiting for this worker on the UI thread.
  TellPhase(words);
  TellMainWindow(words, platform::ui::message::kClose);
  return result;
}

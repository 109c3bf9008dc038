#pragma once

#include "client/app/shared/client_words.h"
#include "platform/os/clock.h"
#include "platform/os/event.h"

#include <cstdint>
#include <memory>

// What the update worker does at each of its steps; the client's own
// (ClientUpdateActions) downloads and runs, tests hand in fakes.
class UpdateActions {
 public:
  virtual ~UpdateActions() = default;
  // The setups' folders of earlier runs go (none of one still in use).
  virtual void RemoveEarlierSetups() = 0;
  virtual void SendRunEvent() = 0;
  virtual std::uint32_t DownloadUpdateConfig() = 0;
  virtual void LaunchCrashReporter() = 0;
  virtual void StartDailyRemoteToasterTask() = 0;
  virtual bool IsUpdateAvailable() = 0;
  virtual std::uint32_t DownloadSetup() = 0;
  virtual std::uint32_t RunSetup() = 0;
};

struct UpdateWorkerEvents {
  std::shared_ptr<platform::os::Event> update_requested;  // auto reset: "program_update"
  std::shared_ptr<platform::os::Event> stop;              // manual reset: the client ends
  std::shared_ptr<platform::os::Event> go;                // auto reset: the service is Ready or Connected
};

// UpdateWorker: first the setups' folders of earlier runs go; once the go
// event fires (the stop event ends it first with 0), the run event (once a process), the signed configuration (a
// failure ends the worker with its status), the uploader, the daily remote toaster; with a newer release, waiting (5 s
// at a time, on the stop event) for the tray, then the offer (WM_KW_UPDATE_AVAILABLE; a request made before it does not
// count). On the user's request: UpdatePhase 1, the setup's download (a failure: WM_KW_ERROR_EVENT 0, 18 to the tray),
// UpdatePhase 2 and the setup, then UpdatePhase 0 and WM_CLOSE to the main window, posted in that order; each phase
// change posts WM_KW_UPDATE_PHASE to the main window and the tray. It never waits on the UI thread. Its result is the
// last step's.
std::uint32_t UpdateWorker(ClientWords& words, const UpdateWorkerEvents& events, UpdateActions& actions,
                           platform::os::Clock& clock);

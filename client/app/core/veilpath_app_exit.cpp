#include "client/app/core/veilpath_app.h"
#include "kzr/base/base_library.h"
#include "platform/os/wait.h"

int CVeilpathApp::ExitInstance() {
  if (exited_) return exit_result_;
  exited_ = true;
  // The tasks end on the stop event, or within their calls' bounds; only
  // then do the session and the server go, so that no task calls a service
  // whose session is gone.
  if (stop_event_) stop_event_->Set();
  if (const auto watcher = watcher_.Task()) {
    platform::os::WaitOne(watcher, platform::os::kInfinite, platform::os::RealClock::Instance());
  }
  if (network_watcher_task_) {
    platform::os::WaitOne(network_watcher_task_, platform::os::kInfinite, platform::os::RealClock::Instance());
  }
  link_.CloseServiceRpc();
  notify_server_.Stop();
  tray_.Stop();
  // The toasters go with their windows; the deferred ones are freed.
  toasters_.reset();
  fragment_pool_.reset();
  if (IsCefInitialized()) CefShutdown();
  if (base_library_ready_) kzr::base::cmnbFree(0);
  base_library_ready_ = false;
  exit_result_ = QvApp::ExitInstance();
  return exit_result_;
}

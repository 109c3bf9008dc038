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
  // The update worker first: it starts the daily toaster's task.
  for (const auto* task : {&update_worker_task_, &network_watcher_task_, &daily_toaster_task_}) {
    if (*task) platform::os::WaitOne(*task, platform::os::kInfinite, platform::os::RealClock::Instance());
  }
  // Their requests end on the stop event too; their service calls come before the session goes.
  if (analytics_) analytics_->Stop();
  link_.CloseServiceRpc();
  notify_server_.Stop();
  tray_.Stop();
  // The toasters go with their windows; the deferred ones are freed.
  toasters_.reset();
  fragment_pool_.reset();
  // Browser windows before the engine; a window's going erases nothing from the list it left.
  auto browser_windows = std::move(browser_windows_);
  browser_windows_.clear();
  browser_windows.clear();
  if (IsCefInitialized()) CefShutdown();
  // Nothing happens for a store that was never opened.
  parts_.cookie_store->Save();
  if (base_library_ready_) kzr::base::cmnbFree(0);
  base_library_ready_ = false;
  exit_result_ = QvApp::ExitInstance();
  return exit_result_;
}

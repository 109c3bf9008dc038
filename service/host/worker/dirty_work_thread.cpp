/*
 * Runs the worker's loop: it waits on the stop event, and each time the wait runs out it does the
 * offer and the report in turn. The same event ends the loop and is handed to the report as its
 * cancel signal.
 */
#include "service/host/worker/dirty_work_thread.h"

#include "kzr/base/win32_error.h"
#include "platform/os/wait.h"
#include "service/host/environment/oem_build_kind.h"

#include <utility>

namespace Veilpath {

DoDirtyWorkThread::DoDirtyWorkThread(DirtyWorkContext context)
    : kzr::threading::thread(kThreadName), context_(std::move(context)) {}

DoDirtyWorkThread::~DoDirtyWorkThread() { Stop(); }

bool DoDirtyWorkThread::Start(std::int32_t start_kind) {
  if (handle()) return false;
  // Run reads the kind and the event on the new thread, so both are set before BeginThread. The
  // event is manual-reset: once set it stays set, for the wait and a report in flight alike.
  start_kind_ = start_kind;
  stop_event_ = platform::os::Event::Create(platform::os::ResetMode::kManual, false);
  return BeginThread() == 0;
}

void DoDirtyWorkThread::RequestStop() {
  if (stop_event_) stop_event_->Set();
}

void DoDirtyWorkThread::Stop() {
  RequestStop();
  Join(*context_.Clock);
}

std::uint32_t DoDirtyWorkThread::Run() {
  std::int64_t last_report = 0;
  bool statistics_enabled = true;
  auto wait = platform::os::WaitOne(stop_event_, kFirstWait, *context_.Clock);
  // A wait that fails ends the thread rather than turning into a busy loop.
  while (wait.timed_out()) {
    if (start_kind_ == OemBuildKind::kTolu) CheckZPXCrossSellToaster(context_);
    if (statistics_enabled && !RunDailyStatistics(context_, last_report, stop_event_)) statistics_enabled = false;
    wait = platform::os::WaitOne(stop_event_, kNextWait, *context_.Clock);
  }
  return wait.signalled() ? 0 : kzr::win32::GetLastError();
}

}  // namespace Veilpath

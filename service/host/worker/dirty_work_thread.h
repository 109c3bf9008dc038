#pragma once

#include "platform/os/event.h"
#include "service/host/worker/dirty_work.h"
#include "service/host/worker/kzr_thread.h"

#include <chrono>
#include <cstdint>
#include <memory>

namespace Veilpath {

// The service's background worker: 30 minutes after the start, then every
// hour, the offer toaster (partner build 6 only) and the daily statistics,
// until stop. Every wait is on the context's clock.
class DoDirtyWorkThread final : public kzr::threading::thread {
 public:
  static constexpr char kThreadName[] = "KWSDirtyWorkThread";
  static constexpr std::chrono::milliseconds kFirstWait{1800000};
  static constexpr std::chrono::milliseconds kNextWait{3600000};

  explicit DoDirtyWorkThread(DirtyWorkContext context);
  // Ends and joins a thread still running.
  ~DoDirtyWorkThread() override;

  // Makes the stop event and starts the thread for the start kind; false
  // when it could not be started (the service runs without the worker).
  bool Start(std::int32_t start_kind);
  // Sets the stop event: the thread ends at its next wait, and a report in
  // flight is cancelled.
  void RequestStop();
  // RequestStop, then waits for the thread to end. Nothing more when it was
  // never started.
  void Stop();

  std::uint32_t Run() override;

 private:
  const DirtyWorkContext context_;
  std::int32_t start_kind_ = 0;                      // written before the thread starts
  std::shared_ptr<platform::os::Event> stop_event_;  // null until start
};

}  // namespace Veilpath

#pragma once

#include "platform/os/unique_fd.h"

#include <atomic>

namespace platform::http {

// Ends a running exchange from another thread: Perform watches it between steps and its
// wait for the sockets wakes at once when it is set. Setting it is final.
class Cancellation {
 public:
  Cancellation();
  Cancellation(const Cancellation&) = delete;
  Cancellation& operator=(const Cancellation&) = delete;

  void Cancel() noexcept;
  bool cancelled() const noexcept { return cancelled_.load(std::memory_order_acquire); }

  // Readable once cancelled; -1 when the system gave no descriptor, and then the wait for
  // the sockets notices the cancellation within its longest poll (1 s).
  int wake_fd() const noexcept { return wake_.get(); }

 private:
  std::atomic<bool> cancelled_{false};
  platform::os::UniqueFd wake_;
};

}  // namespace platform::http

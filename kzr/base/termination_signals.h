#pragma once

#include "platform/os/unique_fd.h"

#include <signal.h>

namespace kzr::base {

// Turns SIGTERM and SIGINT into readable events for the calling thread. The
// signals are blocked in this thread, and so in every thread it creates from
// now on, so no other thread takes them by their default action. Children
// started with posix_spawn inherit the blocked mask: they must reset it
// (POSIX_SPAWN_SETSIGMASK). Destruction discards signals still pending and
// restores the previous mask.
class TerminationSignals {
 public:
  TerminationSignals();
  ~TerminationSignals();
  TerminationSignals(const TerminationSignals&) = delete;
  TerminationSignals& operator=(const TerminationSignals&) = delete;

  // 0 when set up, else the errno value of the failure.
  int error() const { return error_; }

  // Blocks until one of the signals arrives; its number, or -1 on failure.
  int Wait();

 private:
  sigset_t previous_mask_{};
  bool mask_changed_ = false;
  platform::os::UniqueFd fd_;
  int error_ = 0;
};

}  // namespace kzr::base

/*
 * Cancel stores the flag before it signals the eventfd, so a thread woken by the descriptor
 * already sees the cancellation.
 */
#include "platform/http/cancellation.h"

#include <sys/eventfd.h>

namespace platform::http {

Cancellation::Cancellation() : wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

void Cancellation::Cancel() noexcept {
  cancelled_.store(true, std::memory_order_release);
  if (wake_) {
    const eventfd_t one = 1;
    static_cast<void>(::eventfd_write(wake_.get(), one));
  }
}

}  // namespace platform::http

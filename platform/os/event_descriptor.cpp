#include "platform/os/event_descriptor.h"

#include "platform/os/last_error.h"

#include <sys/eventfd.h>

#include <cstdint>

namespace platform::os {

EventDescriptor::EventDescriptor(const std::shared_ptr<Event>& event) {
  UniqueFd fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!fd) {
    SetLastError(ErrnoError());
    return;
  }
  fd_ = std::make_shared<const UniqueFd>(std::move(fd));
  subscription_ = event->OnSet([fd = fd_] {
    const std::uint64_t one = 1;
    // A full counter is readable already; nothing else can fail here.
    [[maybe_unused]] const auto written = ::write(fd->get(), &one, sizeof(one));
  });
}

}  // namespace platform::os

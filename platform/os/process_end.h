#pragma once

#include "platform/os/event.h"

#include <sys/types.h>

#include <memory>

namespace platform::os {

// An event set once the process ends, whichever process is its parent (the
// kernel tells through the process's pidfd, watched on a thread of its own).
// The watch ends when the last reference to the event goes. Null, with the
// last error set, when the process cannot be watched (it is gone, or the
// system has no pidfd or no thread to give).
std::shared_ptr<Event> WatchProcessEnd(pid_t pid);

}  // namespace platform::os

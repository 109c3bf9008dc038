#pragma once

#include "platform/os/event.h"

#include <memory>
#include <string_view>

namespace platform::os {

struct NamedEvent {
  std::shared_ptr<Event> event;  // null, with the last error set, on failure
  bool already_existed = false;
};

// The process's named events. A name lives while anyone holds its event (a
// child process bound to it counts); after that the name is free again.
//
// Creates the event, or opens the existing one of that name; then the reset
// mode and state asked for are ignored and the last error is file_exists, as
// the system reports it. An empty name is refused (invalid_argument).
NamedEvent CreateNamedEvent(std::wstring_view name, ResetMode mode, bool initially_set);

// The existing event of that name; null, with the last error
// no_such_file_or_directory, when none.
std::shared_ptr<Event> OpenNamedEvent(std::wstring_view name);

}  // namespace platform::os

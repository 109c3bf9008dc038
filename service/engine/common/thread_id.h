#pragma once

#include "platform/os/thread.h"

namespace Veilpath {

// The calling thread's kernel thread id (the id the log and the debugger
// naming use to tell threads apart).
using platform::os::CurrentThreadId;

}  // namespace Veilpath

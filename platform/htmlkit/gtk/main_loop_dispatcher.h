#pragma once

#include "platform/htmlkit/load/loader.h"

namespace platform::htmlkit {

// A dispatcher for the loader that runs its tasks on the GLib main loop of
// the default context (the GTK thread); callable from any thread.
Dispatcher MainLoopDispatcher();

}  // namespace platform::htmlkit

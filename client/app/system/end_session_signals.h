#pragma once

#include "platform/ui/messages.h"

#include <array>

// The end of the user's session as the client hears it: SIGTERM, SIGHUP and
// SIGINT, taken on the UI thread's main loop, each send WM_ENDSESSION (TRUE)
// to a window. While the object lives; UI thread only.
class EndSessionSignals {
 public:
  explicit EndSessionSignals(platform::ui::WindowHandle window);
  ~EndSessionSignals();
  EndSessionSignals(const EndSessionSignals&) = delete;
  EndSessionSignals& operator=(const EndSessionSignals&) = delete;

 private:
  static int OnSignal(void* data);

  platform::ui::WindowHandle window_;
  std::array<unsigned, 3> sources_{};
};

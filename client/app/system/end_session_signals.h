#pragma once

#include "platform/ui/messages.h"

#include <array>
#include <atomic>

// The end of the user's session as the client hears it: SIGTERM, SIGHUP and
// SIGINT, taken on the UI thread's main loop, each send WM_ENDSESSION (TRUE)
// to the window the handle names when the loop takes it. Taken from the
// object's start, before that window exists, so that a signal early in the
// start never ends the client unheard. While the object lives; UI thread only.
class EndSessionSignals {
 public:
  explicit EndSessionSignals(const std::atomic<platform::ui::WindowHandle>& window);
  EndSessionSignals(std::atomic<platform::ui::WindowHandle>&&) = delete;
  ~EndSessionSignals();
  EndSessionSignals(const EndSessionSignals&) = delete;
  EndSessionSignals& operator=(const EndSessionSignals&) = delete;

 private:
  static int OnSignal(void* data);

  const std::atomic<platform::ui::WindowHandle>& window_;
  std::array<unsigned, 3> sources_{};
};

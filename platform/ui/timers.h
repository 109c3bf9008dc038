#pragma once

#include "platform/os/clock.h"
#include "platform/ui/messages.h"

#include <cstdint>
#include <map>
#include <optional>
#include <utility>

namespace platform::ui {

// Window timers on a clock: WM_TIMER (wParam: the timer's id) reaches the
// window each time its period has passed on the clock. The main loop wakes
// when the next one is due; with a virtual clock a test advances the clock
// and calls FireDue. GTK thread only.
class Timers {
 public:
  explicit Timers(platform::os::Clock& clock);
  ~Timers();
  Timers(const Timers&) = delete;
  Timers& operator=(const Timers&) = delete;

  // Starts or restarts a timer.
  void SetTimer(WindowHandle window, std::uintptr_t id, platform::os::Milliseconds period);
  void KillTimer(WindowHandle window, std::uintptr_t id);
  // Sends WM_TIMER for every timer due now; true when any was. A timer that
  // an earlier message of the same round stopped or restarted is not sent.
  bool FireDue();
  std::optional<platform::os::Milliseconds> NextDue() const;

 private:
  struct Timer {
    platform::os::Milliseconds period;
    platform::os::Milliseconds due;
    std::uint64_t generation = 0;  // new at every start
  };
  void Schedule();
  static int OnSource(void* data);

  platform::os::Clock& clock_;
  std::map<std::pair<WindowHandle, std::uintptr_t>, Timer> timers_;
  unsigned source_ = 0;
  std::uint64_t generations_ = 0;
};

}  // namespace platform::ui

#pragma once

#include "platform/ui/messages.h"

#include <cstdint>
#include <optional>

typedef struct _GtkWidget GtkWidget;

namespace platform::ui {

class Window;

// The answer of a modal run that the quit message ended.
inline constexpr int kModalEndedByQuit = -1;

// A modal run of a window, as the system has it: its owner (when there is
// one) is disabled while the loop runs, the program's other windows stay
// usable, and the window stays above its owner. The run goes on until End,
// or until the quit message comes (PostQuitMessage), which it leaves for the
// main loop to see too. GTK thread only.
class ModalLoop {
 public:
  ModalLoop() = default;
  ModalLoop(const ModalLoop&) = delete;
  ModalLoop& operator=(const ModalLoop&) = delete;

  // Returns the code given to End, or kModalEndedByQuit. With `hold_owner`
  // false the owner stays usable until HoldOwner: for a window that shows
  // itself later, if at all.
  int Run(Window& window, Window* owner, bool hold_owner = true);
  // The same for a top-level GTK window that is no Window (GTK's own dialogs).
  int Run(GtkWidget* window, Window* owner, bool hold_owner = true);
  // During a run: its owner is held from now on (once).
  void HoldOwner();
  // Ends the run (or, before it, makes Run return at once).
  void End(int code);

 private:
  std::optional<int> code_;
  GtkWidget* window_ = nullptr;  // while Run runs
  Window* owner_ = nullptr;      // while Run runs, until held
  bool owner_disabled_ = false;  // by this run, to be enabled again at its end
};

// Whether a modal run goes on (a run nested in another counts once more).
// GTK thread only.
bool ModalRunActive();
// Posts the message to the target once no modal run goes on, at once when
// none does: what waits for the user's dialogs to end. GTK thread only.
void PostWhenModalRunsEnd(WindowHandle target, std::uint32_t message);

}  // namespace platform::ui

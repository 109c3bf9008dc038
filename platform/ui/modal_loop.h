#pragma once

#include <optional>

typedef struct _GMainLoop GMainLoop;

namespace platform::ui {

class Window;

// A modal run of a window: its owner is disabled, a nested main loop runs
// until End, and the owner is enabled again. GTK thread only.
class ModalLoop {
 public:
  ModalLoop() = default;
  ~ModalLoop();
  ModalLoop(const ModalLoop&) = delete;
  ModalLoop& operator=(const ModalLoop&) = delete;

  // Returns the code given to End.
  int Run(Window& window, Window* owner);
  // Ends the run (or, before it, makes Run return at once).
  void End(int code);
  bool IsRunning() const noexcept { return loop_ != nullptr; }

 private:
  GMainLoop* loop_ = nullptr;
  std::optional<int> code_;
};

}  // namespace platform::ui

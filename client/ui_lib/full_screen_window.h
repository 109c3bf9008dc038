#pragma once

#include "platform/ui/top_level_windows.h"

#include <memory>

// Whether a window covers a whole monitor and belongs to what the user works
// in (a game, a film, a presentation): toasters are held back while one
// exists. It counts when it is viewable, is not the desktop (the root window
// or a window of the desktop type), covers its monitor with its own area (a
// maximised window with a frame of the window manager stays smaller), and is
// in front: of the foreground window's program, the foreground window itself
// or one of its owners. GTK thread only.
class FullScreenDetector {
 public:
  // Without windows (no X11 display) nothing is ever full-screen.
  explicit FullScreenDetector(std::shared_ptr<platform::ui::TopLevelWindows> windows);

  // The window found last time while it still counts; else the first that
  // counts from the top of the stacking order; 0 for none.
  platform::ui::TopLevelId Find();
  bool IsFullScreen(platform::ui::TopLevelId window, platform::ui::TopLevelId foreground);

 private:
  bool IsInFront(platform::ui::TopLevelId window, platform::ui::TopLevelId foreground);

  std::shared_ptr<platform::ui::TopLevelWindows> windows_;
  platform::ui::TopLevelId found_ = 0;
};

// The application's detector (QvApp::GetFullScreenDetector); 0 without an application.
platform::ui::TopLevelId FindFullScreenWindow();

#pragma once

#include "platform/ui/screen.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace platform::ui {

// A top-level window of the display, the program's own or another's.
using TopLevelId = std::uint64_t;

// The screen's top-level windows as full-screen detection reads them. Any of
// them may go at any moment: a question about a window that is gone has no
// answer (nothing, false, an empty list).
class TopLevelWindows {
 public:
  struct Facts {
    Rect rect;                  // the window itself in screen coordinates, without a window manager's frame
    Rect monitor;               // the monitor nearest to it, else the whole screen
    bool viewable = false;      // mapped, and every ancestor too
    bool desktop_type = false;  // the desktop (its icons and background)
  };

  virtual ~TopLevelWindows() = default;

  // The root window, which is never full-screen.
  virtual TopLevelId Desktop() = 0;
  // Top of the stacking order first.
  virtual std::vector<TopLevelId> StackingOrder() = 0;
  // The window the user works in: the active one, else the one with the
  // keyboard focus; 0 for none.
  virtual TopLevelId Foreground() = 0;
  virtual std::optional<Facts> Describe(TopLevelId window) = 0;
  // Whether two windows belong to one program (one connection or one process).
  virtual bool SameProgram(TopLevelId first, TopLevelId second) = 0;
  // The windows one step above: its parent below the root and the window it
  // is transient for.
  virtual std::vector<TopLevelId> Owners(TopLevelId window) = 0;
};

// The X11 windows of GDK's display; null when GDK's display is not an X11 one.
std::unique_ptr<TopLevelWindows> X11TopLevelWindows();

}  // namespace platform::ui

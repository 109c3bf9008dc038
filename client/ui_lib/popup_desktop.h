#pragma once

#include "platform/os/clock.h"
#include "platform/ui/messages.h"
#include "platform/ui/screen.h"
#include "platform/ui/timers.h"

#include <memory>
#include <optional>

typedef struct _GtkWidget GtkWidget;

struct PopupWindowOptions {
  bool topmost = true;
  bool focusable = false;  // a screen reader needs the toaster to take the focus
};

// One popup's window, hidden and 1 x 1 at 0,0 when made; its messages reach
// the popup. GTK thread only.
class PopupWindow {
 public:
  virtual ~PopupWindow() = default;

  virtual platform::ui::WindowHandle Handle() const = 0;
  virtual platform::ui::Rect WindowRect() const = 0;
  virtual void Move(const platform::ui::Rect& rect) = 0;
  virtual void Show() = 0;
  virtual void Hide() = 0;
  // Only this part of the window shows (window coordinates; the rest is not
  // drawn and takes no input); none: the whole window.
  virtual void ShowOnly(const std::optional<platform::ui::Rect>& part) = 0;
  // Right below another popup's window in the stacking order.
  virtual void StackBelow(const PopupWindow& other) = 0;
  virtual void Redraw() = 0;
  virtual void TakeFocus() = 0;
  // Whether the window shows a page view (a display is there to draw on).
  virtual bool ShowsContent() const = 0;
  virtual void SetContent(GtkWidget* widget) = 0;
  // Destroys the window now: WM_DESTROY reaches the popup.
  virtual void Destroy() = 0;
};

// What toasters appear on: the screen (work area, pointer), whether they
// animate, their windows and the windows' timers on the application's clock.
class PopupDesktop {
 public:
  explicit PopupDesktop(platform::os::Clock& clock) : timers_(clock) {}
  virtual ~PopupDesktop() = default;
  PopupDesktop(const PopupDesktop&) = delete;
  PopupDesktop& operator=(const PopupDesktop&) = delete;

  virtual platform::ui::Rect WorkArea() = 0;
  virtual platform::ui::Rect ScreenRect() = 0;
  virtual std::optional<platform::ui::Point> CursorPosition() = 0;
  virtual bool AnimationsDisabled() = 0;
  // Null when the window cannot be made.
  virtual std::unique_ptr<PopupWindow> CreateWindow(platform::ui::MessageTarget& target,
                                                    const PopupWindowOptions& options) = 0;

  platform::ui::Timers& GetTimers() noexcept { return timers_; }

  // The task-bar edge every popup constructor recomputes (1 top, 2 left,
  // 3 right, 4 bottom); shared by the process's popups.
  int edge = 4;

 private:
  platform::ui::Timers timers_;
};

// The display's primary monitor and GTK windows: undecorated, with an alpha
// channel, of the notification type, out of the task bar, above other
// windows unless told otherwise, never focused unless a screen reader runs.
class GtkPopupDesktop final : public PopupDesktop {
 public:
  explicit GtkPopupDesktop(platform::os::Clock& clock) : PopupDesktop(clock) {}

  platform::ui::Rect WorkArea() override;
  platform::ui::Rect ScreenRect() override;
  std::optional<platform::ui::Point> CursorPosition() override;
  bool AnimationsDisabled() override;
  std::unique_ptr<PopupWindow> CreateWindow(platform::ui::MessageTarget& target,
                                            const PopupWindowOptions& options) override;
};

#pragma once

#include "platform/ui/messages.h"
#include "platform/ui/screen.h"

#include <optional>
#include <string_view>

typedef struct _GtkWidget GtkWidget;
typedef struct _GtkGesture GtkGesture;

namespace platform::ui {

struct WindowOptions {
  bool decorated = true;  // false: no frame; hit-test answers move and resize the window
  bool resizable = false;
  bool rgba = false;  // a visual with an alpha channel (a layered window)
  const class Window* owner = nullptr;
  // A notification (a toaster): the window manager's notification type, kept
  // out of the task bar and the pager.
  bool notification = false;
  bool focusable = true;  // false: never takes the focus, not when shown either
  bool keep_above = false;
};

// WM_SIZE's wParam.
inline constexpr std::uintptr_t kSizeRestored = 0;
inline constexpr std::uintptr_t kSizeMinimized = 1;
inline constexpr std::uintptr_t kSizeMaximized = 2;

// A top-level GTK window whose events reach its procedure as the system's
// messages: WM_CREATE when made, WM_CLOSE when the user closes it (the
// procedure decides), WM_DESTROY when it goes, WM_MOVE, WM_SIZE and
// WM_WINDOWPOSCHANGED, WM_ACTIVATE and WM_KILLFOCUS, WM_ENABLE, WM_KEYDOWN
// and WM_SYSKEYDOWN (with Alt) for keys its content did not take, and, for an
// undecorated window, WM_NCHITTEST on a button press (a caption answer moves
// the window, an edge answer resizes it; a double click on the caption gives
// WM_NCLBUTTONDBLCLK). The X11 window manager places and decorates it.
// GTK thread only.
class Window {
 public:
  Window(MessageTarget& target, const WindowOptions& options);
  // Destroys the window without telling the procedure (it may be gone).
  ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  WindowHandle Handle() const noexcept { return handle_; }
  GtkWidget* Widget() const noexcept { return window_; }
  bool IsAlive() const noexcept { return window_ != nullptr; }

  void SetContent(GtkWidget* child);
  void SetTitle(std::string_view utf8);
  void SetDecorated(bool decorated);
  void SetResizable(bool resizable);
  void SetMinimumSize(int width, int height);

  void Show();
  void Hide();
  bool IsVisible() const;
  // A disabled window takes no input; the procedure gets WM_ENABLE.
  void Enable(bool enabled);
  bool IsEnabled() const;
  void Present();  // to the front, with the focus
  bool IsActive() const;
  // Above other programs' windows (the system's topmost).
  void SetKeepAbove(bool above);
  bool IsKeepAbove() const noexcept { return keep_above_; }

  void Maximize();
  void Minimize();
  void Restore();
  bool IsMaximized() const;
  bool IsMinimized() const;

  // In screen coordinates: the window's place and its size without the frame
  // the window manager adds.
  Rect WindowRect() const;
  Rect ClientRect() const;
  void MoveWindow(const Rect& rect);
  // Over the owner's rectangle, else in the work area.
  void Center(const Window* owner);

  // Puts the window right below another one of the program's in the
  // stacking order (both shown).
  void StackBelow(const Window& sibling);
  // Only this part (window coordinates) shows and takes input, through the X
  // server's shape of the window; none: the whole window (window_shape.cpp).
  void ShowOnly(const std::optional<Rect>& part);

  // Destroys the window now: WM_DESTROY reaches the procedure.
  void Destroy();

 private:
  friend struct WindowSignals;
  void Forget();
  void FitContent();

  MessageTarget& target_;
  WindowHandle handle_ = 0;
  GtkWidget* window_ = nullptr;
  GtkGesture* press_ = nullptr;
  bool decorated_ = true;
  // The rectangle last asked for or last reported by the X server: GTK
  // knows a window's size only once the server configured it.
  Rect rect_;
  bool configured_ = false;
  unsigned window_state_ = 0;
  bool keep_above_ = false;
};

}  // namespace platform::ui

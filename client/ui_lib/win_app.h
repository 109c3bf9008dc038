#pragma once

#include "platform/ui/messages.h"

// The window framework's application object and window base, in place of the
// system's: one application per process (Current), with a main window.
class WndBase {
 public:
  virtual ~WndBase() = default;
  // The window's own handle; 0 while it has no window.
  virtual platform::ui::WindowHandle GetSafeHwnd() const = 0;
};

class WinApp {
 public:
  WinApp();
  virtual ~WinApp();
  WinApp(const WinApp&) = delete;
  WinApp& operator=(const WinApp&) = delete;

  virtual bool InitInstance() { return true; }
  virtual int ExitInstance() { return 0; }

  // The framework main window of the UI thread; may be null.
  WndBase* MainWindow() const noexcept { return main_window_; }
  void SetMainWindow(WndBase* window) noexcept { main_window_ = window; }

  // The process's application object; null before one is built and after it is gone.
  static WinApp* Current() noexcept;

 private:
  WndBase* main_window_ = nullptr;
};

#pragma once

#include "platform/browser/browser_engine.h"

#include <functional>

typedef struct _GtkWidget GtkWidget;

namespace platform::browser {

class BrowserContext;

// A browser window's host: an overlay with a drawing area under the browser
// views laid in it. The area paints what the window's WM_ERASEBKGND answer
// asks for.
class HostWidget final : public BrowserHostWindow {
 public:
  HostWidget(BrowserContext& context, WindowHandle window, std::function<void()> on_destroyed);
  ~HostWidget() override;
  HostWidget(const HostWidget&) = delete;
  HostWidget& operator=(const HostWidget&) = delete;

  GtkWidget* Widget() const override { return overlay_; }
  platform::ui::Rect ClientRect() const override;
  void FitChild(WindowHandle browser_window) override;

  WindowHandle Window() const noexcept { return window_; }
  // Lays a view's widget over the whole area (it stays hidden until shown).
  void Embed(GtkWidget* view);

 private:
  friend struct HostWidgetSignals;

  BrowserContext& context_;
  WindowHandle window_;
  std::function<void()> on_destroyed_;
  GtkWidget* overlay_ = nullptr;
  GtkWidget* area_ = nullptr;
  bool destroyed_ = false;
};

}  // namespace platform::browser

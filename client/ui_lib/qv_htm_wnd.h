#pragma once

#include "client/ui_lib/win_app.h"

typedef struct _GtkWidget GtkWidget;

// The helper window of a host that does not render into its own window: a
// child of the window that holds the page's view.
class QvHtm_Wnd final : public WndBase, public platform::ui::MessageTarget {
 public:
  QvHtm_Wnd();
  ~QvHtm_Wnd() override;
  QvHtm_Wnd(const QvHtm_Wnd&) = delete;
  QvHtm_Wnd& operator=(const QvHtm_Wnd&) = delete;

  platform::ui::WindowHandle GetSafeHwnd() const override { return handle_; }
  // The window the helper belongs to: keys and commands the page leaves go there.
  void SetParent(platform::ui::WindowHandle parent) noexcept { parent_ = parent; }
  std::intptr_t WindowProc(std::uint32_t message, std::uintptr_t wparam, std::intptr_t lparam) override;

  // The child widget (made when first asked for; GTK must be up).
  GtkWidget* Widget();
  void SetContent(GtkWidget* content);
  void Resize(int width, int height);

 private:
  platform::ui::WindowHandle handle_ = 0;
  platform::ui::WindowHandle parent_ = 0;
  GtkWidget* widget_ = nullptr;  // owned reference
};

#pragma once

#include "client/ui_lib/qv_htm_base.h"
#include "client/ui_lib/win_app.h"

// An HTML page inside another page: the child window of a "QvHtm_Child"
// widget, rendering into itself.
class QvHtm_Child final : public WndBase, public QvHtm_Base, public platform::ui::MessageTarget {
 public:
  QvHtm_Child(platform::ui::WindowHandle parent, int control_id);
  ~QvHtm_Child() override;

  platform::ui::WindowHandle GetSafeHwnd() const override { return handle_; }
  platform::ui::WindowHandle GetHwnd() const override { return handle_; }
  std::intptr_t WindowProc(std::uint32_t message, std::uintptr_t wparam, std::intptr_t lparam) override;

  // The widget the parent's view lays over the element.
  GtkWidget* Widget();
  int ControlId() const noexcept { return control_id_; }

 private:
  platform::ui::WindowHandle handle_ = 0;
  platform::ui::WindowHandle parent_ = 0;
  int control_id_ = 0;
};

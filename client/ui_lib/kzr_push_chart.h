#pragma once

#include "client/ui_lib/push_chart_paint.h"
#include "client/ui_lib/win_app.h"
#include "platform/ui/messages.h"

typedef struct _GtkWidget GtkWidget;

// The child window of a "CKzrPushChart" widget: a drawing area that shows
// its background and caption (PaintPushChart) and draws again when resized.
// GTK thread only.
class CKzrPushChart final : public WndBase, public platform::ui::MessageTarget {
 public:
  explicit CKzrPushChart(int control_id);
  ~CKzrPushChart() override;
  CKzrPushChart(const CKzrPushChart&) = delete;
  CKzrPushChart& operator=(const CKzrPushChart&) = delete;

  platform::ui::WindowHandle GetSafeHwnd() const override { return handle_; }
  std::intptr_t WindowProc(std::uint32_t, std::uintptr_t, std::intptr_t) override { return 0; }

  // The widget the view lays over the element.
  GtkWidget* Widget() const noexcept { return widget_; }
  int ControlId() const noexcept { return control_id_; }
  PushChartLook& Look() noexcept { return look_; }

 private:
  platform::ui::WindowHandle handle_ = 0;
  int control_id_ = 0;
  GtkWidget* widget_ = nullptr;  // one reference held
  PushChartLook look_;
};

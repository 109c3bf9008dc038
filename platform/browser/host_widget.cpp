#include "platform/browser/host_widget.h"

#include "platform/browser/browser_context.h"

#include <gtk/gtk.h>

namespace platform::browser {

namespace {

class CairoPainter final : public BackgroundPainter {
 public:
  explicit CairoPainter(cairo_t* cairo) : cairo_(cairo) {}
  void Fill(std::uint32_t rgb) override {
    cairo_set_source_rgb(cairo_, ((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0, (rgb & 0xFF) / 255.0);
    cairo_paint(cairo_);
  }

 private:
  cairo_t* cairo_;
};

}  // namespace

struct HostWidgetSignals {
  static gboolean Draw(GtkWidget*, cairo_t* cairo, gpointer data) {
    auto* host = static_cast<HostWidget*>(data);
    CairoPainter painter(cairo);
    platform::ui::SendMessage(host->window_, platform::ui::message::kEraseBackground,
                              reinterpret_cast<std::uintptr_t>(&painter), 0);
    return FALSE;
  }
  static void SizeAllocate(GtkWidget*, GdkRectangle* allocation, gpointer data) {
    auto* host = static_cast<HostWidget*>(data);
    platform::ui::SendMessage(host->window_, platform::ui::message::kSize, 0,
                              platform::ui::MakePointParam(allocation->width, allocation->height));
  }
  static gboolean FocusIn(GtkWidget*, GdkEvent*, gpointer data) {
    platform::ui::SendMessage(static_cast<HostWidget*>(data)->window_, platform::ui::message::kSetFocus, 0, 0);
    return FALSE;
  }
  static gboolean Press(GtkWidget* area, GdkEvent*, gpointer) {
    gtk_widget_grab_focus(area);
    return FALSE;
  }
  static void Destroyed(GtkWidget*, gpointer data) {
    auto* host = static_cast<HostWidget*>(data);
    host->destroyed_ = true;
    const auto on_destroyed = host->on_destroyed_;
    if (on_destroyed) on_destroyed();
  }
};

HostWidget::HostWidget(BrowserContext& context, WindowHandle window, std::function<void()> on_destroyed)
    : context_(context), window_(window), on_destroyed_(std::move(on_destroyed)) {
  overlay_ = GTK_WIDGET(g_object_ref_sink(gtk_overlay_new()));
  // Both are held: either may be asked about after the page's view destroyed them.
  area_ = GTK_WIDGET(g_object_ref_sink(gtk_drawing_area_new()));
  gtk_widget_set_can_focus(area_, TRUE);
  gtk_widget_add_events(area_, GDK_BUTTON_PRESS_MASK | GDK_FOCUS_CHANGE_MASK);
  gtk_container_add(GTK_CONTAINER(overlay_), area_);
  gtk_widget_show(area_);
  g_signal_connect(area_, "draw", G_CALLBACK(HostWidgetSignals::Draw), this);
  g_signal_connect(area_, "focus-in-event", G_CALLBACK(HostWidgetSignals::FocusIn), this);
  g_signal_connect(area_, "button-press-event", G_CALLBACK(HostWidgetSignals::Press), this);
  g_signal_connect(overlay_, "size-allocate", G_CALLBACK(HostWidgetSignals::SizeAllocate), this);
  g_signal_connect(overlay_, "destroy", G_CALLBACK(HostWidgetSignals::Destroyed), this);
  context_.AddHost(*this);
}

HostWidget::~HostWidget() {
  context_.RemoveHost(*this);
  g_signal_handlers_disconnect_by_data(area_, this);
  g_signal_handlers_disconnect_by_data(overlay_, this);
  if (!destroyed_) gtk_widget_destroy(overlay_);
  g_object_unref(area_);
  g_object_unref(overlay_);
}

platform::ui::Rect HostWidget::ClientRect() const {
  GtkAllocation allocation{};
  gtk_widget_get_allocation(overlay_, &allocation);
  if (!gtk_widget_get_realized(overlay_)) return {};
  return platform::ui::Rect{0, 0, allocation.width, allocation.height};
}

void HostWidget::Embed(GtkWidget* view) {
  if (destroyed_ || gtk_widget_get_parent(view) == overlay_) return;
  gtk_widget_set_halign(view, GTK_ALIGN_FILL);
  gtk_widget_set_valign(view, GTK_ALIGN_FILL);
  gtk_overlay_add_overlay(GTK_OVERLAY(overlay_), view);
}

void HostWidget::FitChild(WindowHandle browser_window) {
  if (GtkWidget* view = context_.ViewWidget(browser_window)) {
    Embed(view);
    gtk_widget_queue_resize(view);
  }
}

}  // namespace platform::browser

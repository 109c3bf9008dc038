#include "client/ui_lib/qv_htm_wnd.h"

#include "client/ui_lib/accessibility_hooks.h"
#include "client/ui_lib/qv_app.h"
#include "client/ui_lib/qv_htm_base.h"

#include <gtk/gtk.h>

QvHtm_Wnd::QvHtm_Wnd() : handle_(platform::ui::RegisterTarget(*this)) {}

QvHtm_Wnd::~QvHtm_Wnd() {
  platform::ui::UnregisterTarget(handle_);
  if (widget_ != nullptr) g_object_unref(widget_);
}

std::intptr_t QvHtm_Wnd::WindowProc(std::uint32_t message, std::uintptr_t wparam, std::intptr_t lparam) {
  if (message == WM_GETOBJECT) {
    QvApp* app = QvApp::Current();
    QvHtm_Base* host = app != nullptr ? app->FindHostByWindow(handle_) : nullptr;
    if (host == nullptr) return 0;
    return HtmlWindowGetObject(*host, static_cast<std::uint32_t>(wparam), static_cast<std::int32_t>(lparam),
                               host->accessibility_initialised);
  }
  return 0;
}

GtkWidget* QvHtm_Wnd::Widget() {
  if (widget_ == nullptr) {
    widget_ = gtk_event_box_new();
    g_object_ref_sink(widget_);
  }
  return widget_;
}

void QvHtm_Wnd::SetContent(GtkWidget* content) {
  GtkWidget* box = Widget();
  if (GtkWidget* old = gtk_bin_get_child(GTK_BIN(box)); old != nullptr) gtk_container_remove(GTK_CONTAINER(box), old);
  if (content != nullptr) gtk_container_add(GTK_CONTAINER(box), content);
}

void QvHtm_Wnd::Resize(int width, int height) {
  if (widget_ != nullptr) gtk_widget_set_size_request(widget_, width, height);
}

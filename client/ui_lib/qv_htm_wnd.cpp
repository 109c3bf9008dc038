#include "client/ui_lib/qv_htm_wnd.h"

#include "client/ui_lib/accessibility_hooks.h"
#include "client/ui_lib/qv_app.h"
#include "client/ui_lib/qv_htm_base.h"
#include "client/ui_lib/window_messages.h"
#include "platform/htmlkit/dom/constants.h"

#include <gtk/gtk.h>

namespace {

constexpr std::uint32_t kGetDlgCode = 0x0087;
constexpr std::intptr_t kWantArrowsAndTab = 3;

}  // namespace

QvHtm_Wnd::QvHtm_Wnd() : handle_(platform::ui::RegisterTarget(*this)) {}

QvHtm_Wnd::~QvHtm_Wnd() {
  platform::ui::UnregisterTarget(handle_);
  if (widget_ != nullptr) g_object_unref(widget_);
}

std::intptr_t QvHtm_Wnd::WindowProc(std::uint32_t message, std::uintptr_t wparam, std::intptr_t lparam) {
  namespace key = platform::htmlkit::key;
  namespace msg = platform::ui::message;
  if (message == WM_GETOBJECT) {
    QvApp* app = QvApp::Current();
    QvHtm_Base* host = app != nullptr ? app->FindHostByWindow(handle_) : nullptr;
    if (host == nullptr) return 0;
    return HtmlWindowGetObject(*host, static_cast<std::uint32_t>(wparam), static_cast<std::int32_t>(lparam),
                               host->accessibility_initialised);
  }
  if (message == kGetDlgCode && (wparam == key::kTab || (wparam >= key::kLeft && wparam <= key::kDownArrow))) {
    return kWantArrowsAndTab;
  }
  if (parent_ == 0) return 0;
  // Enter and Tab go to the dialog (which answers for Tab or leaves it to the page).
  if (message == msg::kKeyDown && (wparam == key::kReturn || wparam == key::kTab)) {
    platform::ui::SendMessage(parent_, message, wparam, lparam);
    return 0;
  }
  if (message == msg::kSysKeyDown && wparam == key::kF4) {
    platform::ui::SendMessage(parent_, msg::kClose, 0, 0);
    return 0;
  }
  if (message == WM_QV_BEHAVIOR_COMMAND || message == msg::kApp) {
    return platform::ui::SendMessage(parent_, message, wparam, lparam);
  }
  if (message > msg::kApp && message <= msg::kApp + 0x0B) {
    platform::ui::SendMessage(parent_, message, wparam, lparam);
    return 0;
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

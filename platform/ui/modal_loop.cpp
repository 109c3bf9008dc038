#include "platform/ui/modal_loop.h"

#include "platform/ui/messages.h"
#include "platform/ui/window.h"

#include <gtk/gtk.h>

namespace platform::ui {
namespace {

// Above its owner and modal to it alone for the window manager. No GTK grab:
// a grab would hold every window of the program, toasters and the tray's
// menu included.
void KeepAboveOwner(GtkWidget* widget, const Window* owner) {
  if (widget == nullptr || owner == nullptr || owner->Widget() == nullptr || !owner->IsVisible()) return;
  gtk_window_set_transient_for(GTK_WINDOW(widget), GTK_WINDOW(owner->Widget()));
  gtk_widget_realize(widget);
  if (GdkWindow* gdk = gtk_widget_get_window(widget); gdk != nullptr) gdk_window_set_modal_hint(gdk, TRUE);
}

}  // namespace

int ModalLoop::Run(Window& window, Window* owner) { return Run(window.Widget(), owner); }

int ModalLoop::Run(GtkWidget* window, Window* owner) {
  const bool owner_was_enabled = owner != nullptr && owner->IsEnabled();
  if (owner_was_enabled) owner->Enable(false);
  KeepAboveOwner(window, owner);
  running_ = true;
  while (!code_ && !QuitPosted()) g_main_context_iteration(nullptr, TRUE);
  running_ = false;
  if (owner_was_enabled) owner->Enable(true);
  const int code = code_.value_or(kModalEndedByQuit);
  code_.reset();
  return code;
}

void ModalLoop::End(int code) {
  code_ = code;
  g_main_context_wakeup(nullptr);
}

}  // namespace platform::ui

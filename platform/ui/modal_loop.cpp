#include "platform/ui/modal_loop.h"

#include "platform/ui/window.h"

#include <gtk/gtk.h>

#include <utility>

namespace platform::ui {

ModalLoop::~ModalLoop() {
  if (loop_ != nullptr) g_main_loop_quit(loop_);
}

int ModalLoop::Run(Window& window, Window* owner) {
  const bool owner_was_enabled = owner != nullptr && owner->IsEnabled();
  if (owner_was_enabled) owner->Enable(false);
  if (window.Widget() != nullptr) {
    gtk_window_set_modal(GTK_WINDOW(window.Widget()), TRUE);
    if (owner != nullptr && owner->Widget() != nullptr) {
      gtk_window_set_transient_for(GTK_WINDOW(window.Widget()), GTK_WINDOW(owner->Widget()));
    }
  }
  if (!code_) {
    loop_ = g_main_loop_new(nullptr, FALSE);
    g_main_loop_run(loop_);
    g_main_loop_unref(std::exchange(loop_, nullptr));
  }
  if (owner_was_enabled) owner->Enable(true);
  const int code = code_.value_or(0);
  code_.reset();
  return code;
}

void ModalLoop::End(int code) {
  code_ = code;
  if (loop_ != nullptr) g_main_loop_quit(loop_);
}

}  // namespace platform::ui

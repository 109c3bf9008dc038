#include "platform/ui/modal_loop.h"

#include "platform/ui/window.h"

#include <gtk/gtk.h>

#include <utility>
#include <vector>

namespace platform::ui {
namespace {

struct Waiting {
  WindowHandle target;
  std::uint32_t message;
};

// The runs on the stack and who waits for their end (GTK thread only).
struct ModalRuns {
  int active = 0;
  std::vector<Waiting> waiting;
};

ModalRuns& Runs() {
  static ModalRuns runs;
  return runs;
}

// Above its owner and modal to it alone for the window manager. No GTK grab:
// a grab would hold every window of the program, toasters and the tray's
// menu included.
void KeepAboveOwner(GtkWidget* widget, const Window* owner) {
  if (widget == nullptr || owner == nullptr || owner->Widget() == nullptr || !owner->IsVisible()) return;
  gtk_window_set_transient_for(GTK_WINDOW(widget), GTK_WINDOW(owner->Widget()));
  gtk_widget_realize(widget);
  if (GdkWindow* gdk = gtk_widget_get_window(widget); gdk != nullptr) gdk_window_set_modal_hint(gdk, TRUE);
}

void RunEnded() {
  ModalRuns& runs = Runs();
  if (--runs.active > 0) return;
  // Posted, not called: the ended run's caller still tears its dialog down.
  for (const Waiting& waiting : std::exchange(runs.waiting, {})) PostMessage(waiting.target, waiting.message, 0, 0);
}

}  // namespace

int ModalLoop::Run(Window& window, Window* owner, bool hold_owner) { return Run(window.Widget(), owner, hold_owner); }

int ModalLoop::Run(GtkWidget* window, Window* owner, bool hold_owner) {
  window_ = window;
  owner_ = owner;
  owner_disabled_ = false;
  if (hold_owner) HoldOwner();
  ++Runs().active;
  while (!code_ && !QuitPosted()) g_main_context_iteration(nullptr, TRUE);
  RunEnded();
  if (owner_disabled_) owner->Enable(true);
  window_ = nullptr;
  owner_ = nullptr;
  owner_disabled_ = false;
  const int code = code_.value_or(kModalEndedByQuit);
  code_.reset();
  return code;
}

void ModalLoop::HoldOwner() {
  Window* const owner = std::exchange(owner_, nullptr);
  if (owner == nullptr) return;
  owner_disabled_ = owner->IsEnabled();
  if (owner_disabled_) owner->Enable(false);
  KeepAboveOwner(window_, owner);
}

void ModalLoop::End(int code) {
  code_ = code;
  g_main_context_wakeup(nullptr);
}

bool ModalRunActive() { return Runs().active > 0; }

void PostWhenModalRunsEnd(WindowHandle target, std::uint32_t message) {
  ModalRuns& runs = Runs();
  if (runs.active == 0) {
    PostMessage(target, message, 0, 0);
    return;
  }
  for (const Waiting& waiting : runs.waiting) {
    if (waiting.target == target && waiting.message == message) return;
  }
  runs.waiting.push_back({target, message});
}

}  // namespace platform::ui

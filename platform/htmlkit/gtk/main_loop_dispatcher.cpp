/*
 * Hands tasks to the GLib main loop: each is moved to the heap, run once by an idle callback and
 * then freed.
 */
#include "platform/htmlkit/gtk/main_loop_dispatcher.h"

#include <glib.h>

#include <memory>

namespace platform::htmlkit {
namespace {

gboolean RunTask(gpointer data) {
  const std::unique_ptr<std::function<void()>> task(static_cast<std::function<void()>*>(data));
  (*task)();
  return G_SOURCE_REMOVE;
}

}  // namespace

Dispatcher MainLoopDispatcher() {
  return [](std::function<void()> task) { g_idle_add(RunTask, new std::function<void()>(std::move(task))); };
}

}  // namespace platform::htmlkit

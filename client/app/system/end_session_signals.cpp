/*
 * Turns three termination signals into an end-session message for the client's window. GLib calls
 * back from the main loop, not from the signal handler itself, so sending a message is allowed
 * there. The handle is read at that moment, which lets a window created after this object be
 * reached.
 */
#include "client/app/system/end_session_signals.h"

#include <glib-unix.h>
#include <glib.h>

#include <csignal>

EndSessionSignals::EndSessionSignals(const std::atomic<platform::ui::WindowHandle>& window) : window_(window) {
  const int signals[] = {SIGTERM, SIGHUP, SIGINT};
  for (std::size_t i = 0; i < sources_.size(); ++i) sources_[i] = g_unix_signal_add(signals[i], OnSignal, this);
}

EndSessionSignals::~EndSessionSignals() {
  for (const unsigned source : sources_) {
    if (source != 0) g_source_remove(source);
  }
}

int EndSessionSignals::OnSignal(void* data) {
  const auto* self = static_cast<const EndSessionSignals*>(data);
  platform::ui::SendMessage(self->window_.load(), platform::ui::message::kEndSession, 1, 0);
  // Keeps the source installed, so a later signal is heard too and the stored id stays valid for
  // the destructor.
  return G_SOURCE_CONTINUE;
}

#include "platform/ui/messages.h"

#include <glib.h>

#include <map>
#include <memory>
#include <mutex>

namespace platform::ui {
namespace {

struct Registry {
  std::map<WindowHandle, MessageTarget*> targets;
  WindowHandle next = 1;
};

// Used from the UI thread only.
Registry& Windows() {
  static Registry registry;
  return registry;
}

void NoPayload(void*) {}

struct Posted {
  WindowHandle handle;
  std::uint32_t message;
  std::uintptr_t wparam;
  std::intptr_t lparam;
  MessagePayload payload{nullptr, NoPayload};
};

// Taken around each hand-off to the main loop and once more before a posted
// call runs: what the posting thread wrote is then seen to come before the
// call by every checker too (GLib's own locks are futexes that thread
// sanitizers do not follow).
std::mutex& HandOff() {
  static std::mutex mutex;
  return mutex;
}

void AfterHandOff() { const std::lock_guard lock(HandOff()); }

gboolean RunPosted(gpointer data) {
  AfterHandOff();
  const auto* posted = static_cast<const Posted*>(data);
  SendMessage(posted->handle, posted->message, posted->wparam, posted->lparam);
  return G_SOURCE_REMOVE;
}

// Also for a post that never runs: the loop's context drops its sources.
void FreePosted(gpointer data) { delete static_cast<Posted*>(data); }

// Every post, messages and the quit alike, hands off through the one lock.
void Queue(GSourceFunc run, gpointer data, GDestroyNotify free) {
  const std::lock_guard lock(HandOff());
  g_idle_add_full(G_PRIORITY_DEFAULT, run, data, free);
}

// The quit message as the UI thread saw it (used from that thread only).
struct QuitState {
  bool posted = false;
  int exit_code = 0;
};

QuitState& Quit() {
  static QuitState state;
  return state;
}

struct QuitPost {
  int exit_code;
};

gboolean RunQuit(gpointer data) {
  AfterHandOff();
  Quit().posted = true;
  Quit().exit_code = static_cast<const QuitPost*>(data)->exit_code;
  return G_SOURCE_REMOVE;
}

void FreeQuit(gpointer data) { delete static_cast<QuitPost*>(data); }

}  // namespace

WindowHandle RegisterTarget(MessageTarget& target) {
  Registry& registry = Windows();
  const WindowHandle handle = registry.next++;
  registry.targets[handle] = &target;
  return handle;
}

void UnregisterTarget(WindowHandle handle) { Windows().targets.erase(handle); }

MessageTarget* TargetOf(WindowHandle handle) {
  const auto found = Windows().targets.find(handle);
  return found == Windows().targets.end() ? nullptr : found->second;
}

std::intptr_t SendMessage(WindowHandle handle, std::uint32_t message, std::uintptr_t wparam, std::intptr_t lparam) {
  MessageTarget* target = TargetOf(handle);
  return target == nullptr ? 0 : target->WindowProc(message, wparam, lparam);
}

bool PostMessage(WindowHandle handle, std::uint32_t message, std::uintptr_t wparam, std::intptr_t lparam) {
  Queue(RunPosted, new Posted{handle, message, wparam, lparam}, FreePosted);
  return true;
}

bool PostMessage(WindowHandle handle, std::uint32_t message, MessagePayload payload, std::intptr_t lparam) {
  const auto address = reinterpret_cast<std::uintptr_t>(payload.get());
  Queue(RunPosted, new Posted{handle, message, address, lparam, std::move(payload)}, FreePosted);
  return true;
}

void RunPendingMessages() {
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}

void PostQuitMessage(int exit_code) { Queue(RunQuit, new QuitPost{exit_code}, FreeQuit); }

bool PumpMessage() {
  if (!Quit().posted) g_main_context_iteration(nullptr, TRUE);
  if (!Quit().posted) return true;
  Quit().posted = false;
  return false;
}

int QuitExitCode() { return Quit().exit_code; }

bool QuitPosted() { return Quit().posted; }

}  // namespace platform::ui

#include "platform/ui/messages.h"

#include <glib.h>

#include <map>
#include <memory>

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

gboolean RunPosted(gpointer data) {
  const auto* posted = static_cast<const Posted*>(data);
  SendMessage(posted->handle, posted->message, posted->wparam, posted->lparam);
  return G_SOURCE_REMOVE;
}

// Also for a post that never runs: the loop's context drops its sources.
void FreePosted(gpointer data) { delete static_cast<Posted*>(data); }

void Queue(Posted* posted) { g_idle_add_full(G_PRIORITY_DEFAULT, RunPosted, posted, FreePosted); }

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
  Queue(new Posted{handle, message, wparam, lparam});
  return true;
}

bool PostMessage(WindowHandle handle, std::uint32_t message, MessagePayload payload, std::intptr_t lparam) {
  const auto address = reinterpret_cast<std::uintptr_t>(payload.get());
  Queue(new Posted{handle, message, address, lparam, std::move(payload)});
  return true;
}

void RunPendingMessages() {
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}

}  // namespace platform::ui

/*
 * Keeps window timers in a map and drives them all with one GLib timeout set for the earliest due
 * time. Starting, stopping and firing each end in Schedule, which replaces that timeout. When it
 * runs out, OnSource calls FireDue, which sends the messages.
 */
#include "platform/ui/timers.h"

#include <glib.h>

#include <algorithm>
#include <vector>

namespace platform::ui {

Timers::Timers(platform::os::Clock& clock) : clock_(clock) {}

Timers::~Timers() {
  if (source_ != 0) g_source_remove(source_);
}

void Timers::SetTimer(WindowHandle window, std::uintptr_t id, platform::os::Milliseconds period) {
  timers_[{window, id}] = Timer{period, clock_.Now() + period, ++generations_};
  Schedule();
}

void Timers::KillTimer(WindowHandle window, std::uintptr_t id) {
  timers_.erase({window, id});
  Schedule();
}

std::optional<platform::os::Milliseconds> Timers::NextDue() const {
  std::optional<platform::os::Milliseconds> next;
  for (const auto& [key, timer] : timers_) {
    if (!next || timer.due < *next) next = timer.due;
  }
  return next;
}

bool Timers::FireDue() {
  const auto now = clock_.Now();
  std::vector<std::pair<std::pair<WindowHandle, std::uintptr_t>, std::uint64_t>> due;
  for (auto& [key, timer] : timers_) {
    if (timer.due > now) continue;
    due.emplace_back(key, timer.generation);
    // Counted from now, so missed periods are not made up: period 100, due at 1000, fired at 1350
    // gives 1450.
    timer.due = now + timer.period;
  }
  // Works on a copied list because a handler may change the map while it runs.
  for (const auto& [key, generation] : due) {
    const auto [window, id] = key;
    if (const auto found = timers_.find(key); found == timers_.end() || found->second.generation != generation) {
      continue;
    }
    // A timer of a window that is gone stops.
    if (TargetOf(window) == nullptr) {
      timers_.erase({window, id});
      continue;
    }
    SendMessage(window, message::kTimer, id, 0);
  }
  Schedule();
  return !due.empty();
}

int Timers::OnSource(void* data) {
  auto& self = *static_cast<Timers*>(data);
  // Cleared first: this source ends with the return below, and FireDue stores a new id here.
  self.source_ = 0;
  self.FireDue();
  return G_SOURCE_REMOVE;
}

void Timers::Schedule() {
  if (source_ != 0) {
    g_source_remove(source_);
    source_ = 0;
  }
  const auto next = NextDue();
  if (!next) return;
  // An overdue timer gives 0; a wait cut to one day finds nothing due and is scheduled again.
  const auto delay = std::clamp<std::int64_t>((*next - clock_.Now()).count(), 0, 24 * 3600 * 1000);
  source_ = g_timeout_add(static_cast<guint>(delay), OnSource, this);
}

}  // namespace platform::ui

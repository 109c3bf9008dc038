/*
 * Keeps the timers of all nested documents in one list on the top document and fires those that
 * are due by the kit's clock. Entries hold their elements weakly, and a timer lives on after
 * firing only if a handler asks for it.
 */
#include "platform/htmlkit/dom/document.h"
#include "platform/htmlkit/dom/kit.h"
#include "platform/htmlkit/dom/node.h"
#include "platform/htmlkit/dom/uid_registry.h"
#include "platform/os/clock.h"

#include <algorithm>

namespace platform::htmlkit {

// Element and id together name a timer, so setting it again replaces it, and a period of zero or
// less just stops it.
void Document::SetTimer(const Element& element, std::chrono::milliseconds period, std::uintptr_t id) {
  Document& top = Top();
  auto& timers = top.timers_;
  std::erase_if(timers, [&element, id](const auto& entry) {
    return entry->id == id && entry->element.lock() == element.Shared();
  });
  if (period.count() <= 0 || !element.IsAttached()) return;
  auto entry = std::make_unique<detail::TimerEntry>();
  entry->element = element.Shared();
  entry->id = id;
  entry->period = period;
  entry->due = kit_->GetClock().Now() + period;
  timers.push_back(std::move(entry));
  top.Wake();
}

// The result is a time on the kit's clock, not the delay that is left.
std::optional<std::chrono::milliseconds> Document::NextTimerDue() const {
  std::optional<std::chrono::milliseconds> next;
  for (const auto& entry : Top().timers_) {
    if (!next || entry->due < *next) next = entry->due;
  }
  return next;
}

bool Document::FireDueTimers() {
  Document& top = Top();
  const auto now = kit_->GetClock().Now();
  std::erase_if(top.timers_, [](const auto& entry) {
    const auto node = entry->element.lock();
    return !node || node->document == nullptr;
  });
  std::vector<detail::TimerEntry*> due;
  for (const auto& entry : top.timers_) {
    if (entry->due <= now) due.push_back(entry.get());
  }
  for (detail::TimerEntry* entry : due) {
    // A handler may stop or restart timers: look the entry up again.
    const bool present =
        std::any_of(top.timers_.begin(), top.timers_.end(), [entry](const auto& kept) { return kept.get() == entry; });
    if (!present) continue;
    const auto node = entry->element.lock();
    const std::uintptr_t id = entry->id;
    // Counted from now, so missed periods are not made up: due at 100 with period 50 and fired at
    // 230, it is next due at 280.
    entry->due = now + entry->period;
    if (!node || node->document == nullptr) continue;
    const Element element(node);
    bool keep = false;
    // Copied, because a handler may attach or detach others while it runs.
    std::vector<std::shared_ptr<EventHandler>> handlers;
    for (const auto& attached : node->handlers) {
      if (attached.handler->Subscription() & group::kTimer) handlers.push_back(attached.handler);
    }
    for (const auto& handler : handlers) {
      TimerEvent event{id};
      if (handler->OnTimer(element, event)) keep = true;
    }
    // Without a handler that returns true, or with none subscribed, the timer ends.
    if (!keep) {
      std::erase_if(top.timers_, [entry](const auto& kept) { return kept.get() == entry; });
    }
  }
  return !due.empty();
}

}  // namespace platform::htmlkit

/*
 * Maps names to events for the whole process, so that everyone who asks for a name shares one
 * Event. The map holds weak references under a single mutex; the callers' shared pointers alone
 * keep an event alive. Outcomes are also told through the last error.
 */
#include "platform/os/named_events.h"

#include "platform/os/last_error.h"

#include <map>
#include <mutex>
#include <string>

namespace platform::os {
namespace {

// Names are process-wide by nature; weak references let a name go once its
// last holder dropped it.
class Registry {
 public:
  static Registry& Instance() {
    static Registry registry;
    return registry;
  }

  NamedEvent CreateOrOpen(std::wstring_view name, ResetMode mode, bool initially_set) {
    // Lookup and creation share one lock, so two threads asking for a new name at once get the
    // same event.
    const std::lock_guard lock(mutex_);
    // A new name gets an empty slot here, which then looks just like one whose event is gone.
    auto& slot = events_[std::wstring(name)];
    if (auto existing = slot.lock()) {
      SetLastError(std::make_error_code(std::errc::file_exists));
      return {existing, true};
    }
    auto event = Event::Create(mode, initially_set);
    slot = event;
    // Only after the slot is filled: an empty one counts as expired and would be erased.
    DropUnused();
    SetLastError({});
    return {event, false};
  }

  std::shared_ptr<Event> Open(std::wstring_view name) {
    const std::lock_guard lock(mutex_);
    const auto found = events_.find(std::wstring(name));
    auto event = found == events_.end() ? nullptr : found->second.lock();
    if (!event) SetLastError(std::make_error_code(std::errc::no_such_file_or_directory));
    return event;
  }

 private:
  void DropUnused() {
    std::erase_if(events_, [](const auto& entry) { return entry.second.expired(); });
  }

  std::mutex mutex_;
  std::map<std::wstring, std::weak_ptr<Event>, std::less<>> events_;
};

}  // namespace

NamedEvent CreateNamedEvent(std::wstring_view name, ResetMode mode, bool initially_set) {
  if (name.empty()) {
    SetLastError(std::make_error_code(std::errc::invalid_argument));
    return {};
  }
  return Registry::Instance().CreateOrOpen(name, mode, initially_set);
}

std::shared_ptr<Event> OpenNamedEvent(std::wstring_view name) { return Registry::Instance().Open(name); }

}  // namespace platform::os

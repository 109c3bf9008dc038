#pragma once

#include "platform/os/clock.h"
#include "platform/os/waitable.h"

#include <cstddef>
#include <memory>
#include <vector>

namespace platform::os {

enum class WaitStatus {
  kSignalled,  // `index` names the object that satisfied the wait
  kTimeout,
  kFailed,  // bad arguments; the last error says which
};

struct WaitResult {
  WaitStatus status = WaitStatus::kFailed;
  std::size_t index = 0;

  bool signalled() const { return status == WaitStatus::kSignalled; }
  bool timed_out() const { return status == WaitStatus::kTimeout; }
  bool operator==(const WaitResult&) const = default;
};

// The list holds its own references: an object cannot go away during a wait.
using WaitList = std::vector<std::shared_ptr<Waitable>>;

// Waits until one object is signalled and returns the lowest such index. An
// auto-reset event is reset by the wait it satisfies, and only by that one.
WaitResult WaitAny(const WaitList& objects, Milliseconds timeout, Clock& clock);

// Waits until every object is signalled at the same moment; the auto-reset
// events among them are taken together or not at all. Index 0 on success.
WaitResult WaitAll(const WaitList& objects, Milliseconds timeout, Clock& clock);

WaitResult WaitOne(const std::shared_ptr<Waitable>& object, Milliseconds timeout, Clock& clock);

// Whether the object is signalled now, without waiting (none is not); like any
// wait it resets an auto-reset event it finds signalled.
bool IsSignalledNow(const std::shared_ptr<Waitable>& object);

}  // namespace platform::os

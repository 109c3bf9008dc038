/*
 * Lets a thread wait for one or all of several objects. The wait first tries to take them at once;
 * failing that, it registers a block with each object and sleeps through the clock. A thread that
 * signals an object completes the waiting blocks itself, under the one state lock: it takes the
 * objects for the sleeper, stores the result and then notifies it.
 */
#include "platform/os/wait.h"

#include "platform/os/last_error.h"
#include "platform/os/wakeup.h"

#include <algorithm>
#include <optional>
#include <set>

namespace platform::os {
namespace detail {

// One thread's wait, registered with every object it waits for.
struct WaitBlock {
  const WaitList& objects;
  const bool all;
  std::optional<std::size_t> result;  // guarded by the state lock
  Wakeup wakeup;

  static std::unique_lock<std::mutex> Lock() { return Waitable::LockState(); }

  bool TrySatisfyLocked() {
    if (all) {
      // All are checked before the first is taken, so a failed try changes nothing.
      if (!std::all_of(objects.begin(), objects.end(),
                       [](const auto& object) { return object->IsSignalledLocked(); })) {
        return false;
      }
      for (const auto& object : objects) object->AcquireLocked();
      result = 0;
      return true;
    }
    for (std::size_t index = 0; index < objects.size(); ++index) {
      if (objects[index]->IsSignalledLocked()) {
        objects[index]->AcquireLocked();
        result = index;
        return true;
      }
    }
    return false;
  }

  void RegisterLocked() {
    for (const auto& object : objects) object->waiters_.push_back(this);
  }

  void UnregisterLocked() {
    for (const auto& object : objects) std::erase(object->waiters_, this);
  }

  static void ReleaseWaitersLocked(Waitable& object) {
    for (WaitBlock* block : object.waiters_) {
      // An auto-reset event is used up by the first wait that takes it; the waiters behind it
      // sleep on.
      if (!object.IsSignalledLocked()) break;
      // A satisfied block stays in the list until its thread has woken; without this check it
      // would take a second signal.
      if (block->result) continue;
      if (block->TrySatisfyLocked()) block->wakeup.Notify();
    }
  }
};

}  // namespace detail

std::unique_lock<std::mutex> Waitable::LockState() {
  static std::mutex state_lock;
  return std::unique_lock(state_lock);
}

void Waitable::ReleaseWaitersLocked() { detail::WaitBlock::ReleaseWaitersLocked(*this); }

namespace {

WaitResult Failed(std::errc error) {
  SetLastError(std::make_error_code(error));
  return {WaitStatus::kFailed, 0};
}

WaitResult Wait(const WaitList& objects, bool all, Milliseconds timeout, Clock& clock) {
  if (objects.empty()) return Failed(std::errc::invalid_argument);
  if (std::any_of(objects.begin(), objects.end(), [](const auto& object) { return object == nullptr; })) {
    return Failed(std::errc::bad_file_descriptor);
  }
  // Waiting for the same object twice would take an auto-reset event twice.
  if (all && std::set(objects.begin(), objects.end()).size() != objects.size()) {
    return Failed(std::errc::invalid_argument);
  }

  detail::WaitBlock block{objects, all, std::nullopt, {}};
  {
    const auto lock = detail::WaitBlock::Lock();
    if (block.TrySatisfyLocked()) return {WaitStatus::kSignalled, *block.result};
    if (timeout <= Milliseconds(0)) return {WaitStatus::kTimeout, 0};
    // Registering under the same lock as the failed try leaves no gap in which a signal could be
    // missed.
    block.RegisterLocked();
  }
  // What Block returns is not used: the result, read under the lock, decides.
  clock.Block(block.wakeup, timeout);
  const auto lock = detail::WaitBlock::Lock();
  // The block lives on this stack, so no object may keep a pointer to it after the return.
  block.UnregisterLocked();
  // A signal that arrived while the time ran out was taken for this wait.
  if (block.result) return {WaitStatus::kSignalled, *block.result};
  return {WaitStatus::kTimeout, 0};
}

}  // namespace

WaitResult WaitAny(const WaitList& objects, Milliseconds timeout, Clock& clock) {
  return Wait(objects, false, timeout, clock);
}

WaitResult WaitAll(const WaitList& objects, Milliseconds timeout, Clock& clock) {
  return Wait(objects, true, timeout, clock);
}

WaitResult WaitOne(const std::shared_ptr<Waitable>& object, Milliseconds timeout, Clock& clock) {
  return Wait(WaitList{object}, false, timeout, clock);
}

// A null object gives false without setting the last error.
bool IsSignalledNow(const std::shared_ptr<Waitable>& object) {
  // A poll takes no time: any clock serves.
  return object && WaitOne(object, Milliseconds(0), RealClock::Instance()).signalled();
}

}  // namespace platform::os

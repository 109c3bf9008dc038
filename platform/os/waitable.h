#pragma once

#include <mutex>
#include <vector>

namespace platform::os {

namespace detail {
struct WaitBlock;
}

// Something a thread can wait for: an event, a thread, a child process.
// Waitable objects are shared-owned (std::shared_ptr): dropping a reference
// never frees an object another thread still waits on.
//
// The signalled state of every waitable object and the list of its waiters are
// guarded by one lock, as in a kernel's dispatcher: only then can a wait for
// all of several objects take them in one step, and can a Set hand itself to
// the threads waiting at that moment before anything resets it.
class Waitable {
 public:
  Waitable(const Waitable&) = delete;
  Waitable& operator=(const Waitable&) = delete;
  virtual ~Waitable() = default;

 protected:
  Waitable() = default;

  static std::unique_lock<std::mutex> LockState();

  // Called with the state lock held.
  virtual bool IsSignalledLocked() const = 0;
  // What a satisfied wait does to the object (an auto-reset event resets).
  virtual void AcquireLocked() {}
  // After the object became signalled: satisfies the waits it completes.
  void ReleaseWaitersLocked();

 private:
  friend struct detail::WaitBlock;
  std::vector<detail::WaitBlock*> waiters_;
};

}  // namespace platform::os

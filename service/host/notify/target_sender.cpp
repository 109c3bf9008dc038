#include "service/host/notify/target_sender.h"

#include "platform/os/wait.h"
#include "service/engine/common/log_line.h"

#include <string>
#include <utility>

namespace Veilpath {

TargetSender::TargetSender(std::wstring name, Bind bind, SenderLimits limits)
    : name_(std::move(name)), bind_(std::move(bind)), limits_(limits) {}

TargetSender::~TargetSender() {
  std::shared_ptr<platform::os::Thread> thread;
  std::shared_ptr<ipc::ClientNotifyBinding> in_flight;
  std::uint64_t unlogged = 0;
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
    while (!queue_.empty()) DropOldestLocked();
    unlogged = std::exchange(unlogged_drops_, 0);
    thread = thread_;
    in_flight = in_flight_;
  }
  changed_.notify_all();
  if (in_flight) in_flight->Cancel();
  if (thread) platform::os::WaitOne(thread, platform::os::kInfinite, platform::os::RealClock::Instance());
  if (unlogged > 0) LogDropped(unlogged);
}

void TargetSender::DropOldestLocked() {
  queue_.pop_front();
  ++finished_;
  ++dropped_;
  ++unlogged_drops_;
}

void TargetSender::Post(Notification notification) {
  std::shared_ptr<platform::os::Thread> previous;
  {
    const std::lock_guard lock(mutex_);
    if (stopping_) return;
    // The newest counts most to a client that wakes up again.
    if (queue_.size() >= limits_.queue) DropOldestLocked();
    queue_.push_back(std::move(notification));
    ++posted_;
    if (running_) {
      changed_.notify_all();
      return;
    }
    running_ = true;
    previous = std::move(thread_);
  }
  // A thread that ended for idleness is on its way out; nothing is left of it
  // before the next one starts.
  if (previous) platform::os::WaitOne(previous, platform::os::kInfinite, platform::os::RealClock::Instance());
  auto thread = platform::os::Thread::Start([this] { return Run(); }, {.name = "NotifySender"});
  const std::lock_guard lock(mutex_);
  // Without a thread the queue waits for the next post to try again. (A
  // thread that ran and ended already has said so itself.)
  if (!thread) running_ = false;
  thread_ = std::move(thread);
}

std::uint32_t TargetSender::Run() {
  std::shared_ptr<ipc::ClientNotifyBinding> binding;
  std::unique_lock lock(mutex_);
  while (changed_.wait_for(lock, limits_.idle, [this] { return stopping_ || !queue_.empty(); }) && !stopping_) {
    Notification next = std::move(queue_.front());
    queue_.pop_front();
    const std::uint64_t dropped = std::exchange(unlogged_drops_, 0);
    lock.unlock();
    if (dropped > 0) LogDropped(dropped);
    // A client that restarted, or ended an idle connection, gets a new one,
    // checked as the first was.
    if (!binding || !binding->IsOpen()) binding = bind_();
    lock.lock();
    if (binding && !stopping_) {
      in_flight_ = binding;
      lock.unlock();
      try {
        next(*binding);
      } catch (...) {
        // The sender goes on whatever the call did.
      }
      lock.lock();
      in_flight_.reset();
    }
    ++finished_;
    changed_.notify_all();
  }
  running_ = false;
  const std::uint64_t dropped = std::exchange(unlogged_drops_, 0);
  lock.unlock();
  if (dropped > 0) LogDropped(dropped);
  return 0;
}

bool TargetSender::Flush(std::chrono::milliseconds bound) {
  std::unique_lock lock(mutex_);
  const std::uint64_t posted = posted_;
  return changed_.wait_for(lock, bound, [&] { return finished_ >= posted; });
}

std::uint64_t TargetSender::Dropped() const {
  const std::lock_guard lock(mutex_);
  return dropped_;
}

bool TargetSender::Idle() const {
  const std::lock_guard lock(mutex_);
  return !running_ && queue_.empty();
}

void TargetSender::LogDropped(std::uint64_t count) const {
  LogText(L"Notifications to " + name_ + L" dropped: " + std::to_wstring(count) + L" (its client did not take them)");
}

}  // namespace Veilpath

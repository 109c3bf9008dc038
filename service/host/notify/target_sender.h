#pragma once

#include "ipc/call_outcome.h"
#include "ipc/notify_client.h"
#include "platform/os/thread.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace Veilpath {

// One notification as it waits for its sender: the call it makes.
using Notification = std::function<ipc::CallOutcome(ipc::ClientNotifyBinding& binding)>;

struct SenderLimits {
  // Notifications that wait at most; one more drops the oldest that waits.
  std::size_t queue = 128;
  // A sender without notifications for this long closes its connection and
  // ends its thread (the next notification starts them again). Below the
  // client's own bound on an idle connection, so that it is never the client
  // that closes a connection the sender is about to use.
  std::chrono::milliseconds idle{30000};
};

// Sends the notifications of one target, the client of one session, in the
// order they were posted, on a thread of its own and over one connection kept
// open between them. Whoever posts never waits for the client: when a client
// does not take them, what waits beyond the queue's bound is dropped, counted
// and written to the service log. A notification that cannot be delivered is
// lost, as without a queue.
class TargetSender {
 public:
  // Opens and checks a connection to the target; null when there is none.
  using Bind = std::function<std::unique_ptr<ipc::ClientNotifyBinding>()>;

  // `name` names the target in the log. `bind` runs on the sender's thread
  // for the first notification and whenever the client ended the connection.
  TargetSender(std::wstring name, Bind bind, SenderLimits limits);
  // Ends a call in progress at once and waits for the thread; what still
  // waits is dropped.
  ~TargetSender();
  TargetSender(const TargetSender&) = delete;
  TargetSender& operator=(const TargetSender&) = delete;

  void Post(Notification notification);
  // Waits at most `bound` until everything posted so far was sent or
  // dropped; true when it was.
  bool Flush(std::chrono::milliseconds bound);
  [[nodiscard]] std::uint64_t Dropped() const;
  // No thread runs and nothing waits.
  [[nodiscard]] bool Idle() const;

 private:
  std::uint32_t Run();
  void LogDropped(std::uint64_t count) const;
  // Takes the oldest waiting one out, under mutex_.
  void DropOldestLocked();

  const std::wstring name_;
  const Bind bind_;
  const SenderLimits limits_;

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Notification> queue_;                       // guarded by mutex_
  std::uint64_t posted_ = 0;                             // guarded by mutex_
  std::uint64_t finished_ = 0;                           // sent, lost or dropped; guarded by mutex_
  std::uint64_t dropped_ = 0;                            // guarded by mutex_
  std::uint64_t unlogged_drops_ = 0;                     // guarded by mutex_
  bool running_ = false;                                 // a thread serves the queue; guarded by mutex_
  bool stopping_ = false;                                // guarded by mutex_
  std::shared_ptr<platform::os::Thread> thread_;         // the latest; guarded by mutex_
  std::shared_ptr<ipc::ClientNotifyBinding> in_flight_;  // the binding of the call out; guarded by mutex_
};

}  // namespace Veilpath

#pragma once

#include "platform/os/event.h"
#include "platform/os/pipe.h"

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <span>
#include <thread>

namespace platform::os {

// The read end of a pipe whose reads can be waited for together with events,
// threads and processes, as an overlapped read can: a read that finds nothing
// is pending, and the read event is set once bytes (or the end) arrived.
// A watcher thread of its own looks at the pipe only while a read is pending.
class OverlappedPipe {
 public:
  // Takes the pipe; null, with the last error set, when the watcher cannot start.
  static std::unique_ptr<OverlappedPipe> Create(Pipe pipe);
  OverlappedPipe(Pipe pipe, UniqueFd stop);
  OverlappedPipe(const OverlappedPipe&) = delete;
  OverlappedPipe& operator=(const OverlappedPipe&) = delete;
  // Stops the watcher and closes the pipe. Never call it on the watcher.
  ~OverlappedPipe();

  // Auto reset; set when a pending read can be completed.
  [[nodiscard]] const std::shared_ptr<Event>& ReadEvent() const { return read_event_; }

  // Reads what is there without blocking: kData, kEndOfStream (every writer
  // closed its end) or kFailed; kTimeout means pending: nothing was there,
  // and the read event will be set when it is worth reading again (a set
  // event may also find nothing yet; the read is then pending again).
  ReadResult Read(std::span<std::byte> buffer);

 private:
  void Watch();

  Pipe pipe_;
  const UniqueFd stop_;  // eventfd that ends the watcher
  const std::shared_ptr<Event> read_event_ = Event::Create(ResetMode::kAuto, false);

  std::mutex mutex_;
  std::condition_variable armed_changed_;
  bool armed_ = false;     // guarded by mutex_: a read is pending
  bool stopping_ = false;  // guarded by mutex_
  std::thread watcher_;
};

}  // namespace platform::os

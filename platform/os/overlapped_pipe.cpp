/*
 * Offers non-blocking reads with an event that tells when to try again. A Read that finds nothing
 * sets armed_ and wakes the watcher thread, which polls the pipe, clears armed_ and sets the
 * event; the caller then reads again. The mutex guards the two flags, not the pipe.
 */
#include "platform/os/overlapped_pipe.h"

#include "platform/os/last_error.h"
#include "platform/os/thread.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <system_error>

namespace platform::os {
namespace {

ReadResult Failed(int error) {
  SetLastError({error, std::system_category()});
  return {ReadStatus::kFailed, 0};
}

}  // namespace

std::unique_ptr<OverlappedPipe> OverlappedPipe::Create(Pipe pipe) {
  if (!pipe.valid()) {
    SetLastError(std::make_error_code(std::errc::bad_file_descriptor));
    return nullptr;
  }
  const int flags = ::fcntl(pipe.fd(), F_GETFL);
  // O_NONBLOCK is added to the flags already there; without it, Read would block instead of
  // reporting a pending read.
  if (flags < 0 || ::fcntl(pipe.fd(), F_SETFL, flags | O_NONBLOCK) != 0) {
    SetLastError(ErrnoError());
    return nullptr;
  }
  UniqueFd stop(::eventfd(0, EFD_CLOEXEC));
  if (!stop) {
    SetLastError(ErrnoError());
    return nullptr;
  }
  auto overlapped = std::make_unique<OverlappedPipe>(std::move(pipe), std::move(stop));
  try {
    // The thread holds a plain pointer, which stays valid because the destructor joins it.
    overlapped->watcher_ = StartStdThread([self = overlapped.get()] { self->Watch(); });
  } catch (const std::system_error& failure) {
    SetLastError(failure.code());
    return nullptr;
  }
  return overlapped;
}

OverlappedPipe::OverlappedPipe(Pipe pipe, UniqueFd stop) : pipe_(std::move(pipe)), stop_(std::move(stop)) {}

OverlappedPipe::~OverlappedPipe() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  // The watcher may be asleep in either of two places: this wakes it from the condition variable,
  // the eventfd write from poll.
  armed_changed_.notify_all();
  const std::uint64_t one = 1;
  if (::write(stop_.get(), &one, sizeof one) < 0) {
    // A full counter still wakes the watcher; nothing else can fail here.
  }
  if (watcher_.joinable()) watcher_.join();
}

ReadResult OverlappedPipe::Read(std::span<std::byte> buffer) {
  // A zero-length read may return 0, which would pass for the end of the stream.
  if (buffer.empty()) return Failed(EINVAL);
  for (;;) {
    const auto count = ::read(pipe_.fd(), buffer.data(), buffer.size());
    if (count > 0) return {ReadStatus::kData, static_cast<std::size_t>(count)};
    if (count == 0) return {ReadStatus::kEndOfStream, 0};
    if (errno == EINTR) continue;
    if (errno != EAGAIN) return Failed(errno);
    {
      const std::lock_guard lock(mutex_);
      armed_ = true;
    }
    armed_changed_.notify_all();
    return {ReadStatus::kTimeout, 0};
  }
}

void OverlappedPipe::Watch() {
  for (;;) {
    {
      std::unique_lock lock(mutex_);
      armed_changed_.wait(lock, [this] { return armed_ || stopping_; });
      if (stopping_) return;
    }
    pollfd ready[2] = {{pipe_.fd(), POLLIN, 0}, {stop_.get(), POLLIN, 0}};
    const int result = ::poll(ready, 2, -1);
    if (result < 0 && errno == EINTR) continue;
    if (result > 0 && ready[1].revents != 0) return;
    // Readable, ended, or a poll that failed: the next read tells which.
    {
      const std::lock_guard lock(mutex_);
      // Cleared before the event is set: a reader woken by it may arm again at once, and clearing
      // later would lose that request.
      armed_ = false;
    }
    read_event_->Set();
  }
}

}  // namespace platform::os

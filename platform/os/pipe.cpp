/*
 * Reads from a pipe, either blocking or with a time limit. ReadFor polls until there is something
 * to report and then leaves the result to Read, so data, end of stream and errors are told in one
 * place.
 */
#include "platform/os/pipe.h"

#include "platform/os/last_error.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <limits>

namespace platform::os {
namespace {

ReadResult ReadFailure(int error) {
  SetLastError({error, std::system_category()});
  return {ReadStatus::kFailed, 0};
}

}  // namespace

ReadResult Pipe::Read(std::span<std::byte> buffer) {
  if (!fd_.valid()) return ReadFailure(EBADF);
  if (buffer.empty()) return ReadFailure(EINVAL);
  for (;;) {
    const auto count = ::read(fd_.get(), buffer.data(), buffer.size());
    if (count > 0) return {ReadStatus::kData, static_cast<std::size_t>(count)};
    if (count == 0) return {ReadStatus::kEndOfStream, 0};
    if (errno != EINTR) return ReadFailure(errno);
  }
}

ReadResult Pipe::ReadFor(std::span<std::byte> buffer, Milliseconds timeout) {
  if (!fd_.valid()) return ReadFailure(EBADF);
  if (timeout == kInfinite) return Read(buffer);
  // The deadline is fixed once, so interrupted polls do not lengthen the wait; a negative timeout
  // becomes a single look at the pipe.
  const auto deadline = std::chrono::steady_clock::now() + std::max(timeout, Milliseconds(0));
  for (;;) {
    const auto left = std::chrono::duration_cast<Milliseconds>(deadline - std::chrono::steady_clock::now());
    // A passed deadline gives 0, and a wait too long for poll's int is cut and continued on the
    // next round.
    const auto wait = static_cast<int>(std::clamp<Milliseconds::rep>(left.count(), 0, std::numeric_limits<int>::max()));
    pollfd ready{fd_.get(), POLLIN, 0};
    const int result = ::poll(&ready, 1, wait);
    if (result < 0 && errno != EINTR) return ReadFailure(errno);
    // Hang-up and errors are reported by the read itself.
    if (result > 0) return Read(buffer);
    // A poll that ran out after a non-zero wait goes round again to work out what is left.
    if (result == 0 && wait == 0) return {ReadStatus::kTimeout, 0};
  }
}

}  // namespace platform::os

#pragma once

#include "platform/os/clock.h"
#include "platform/os/unique_fd.h"

#include <cstddef>
#include <span>

namespace platform::os {

enum class ReadStatus {
  kData,         // `bytes` bytes were read
  kEndOfStream,  // every writer closed its end
  kTimeout,
  kFailed,  // the last error says why
};

struct ReadResult {
  ReadStatus status = ReadStatus::kFailed;
  std::size_t bytes = 0;
};

// The read end of a pipe, such as a child process's output.
class Pipe {
 public:
  Pipe() = default;
  explicit Pipe(UniqueFd read_end) : fd_(std::move(read_end)) {}

  bool valid() const { return fd_.valid(); }
  int fd() const { return fd_.get(); }
  void Close() { fd_.Reset(); }

  // Blocks until some bytes arrive or the stream ends.
  ReadResult Read(std::span<std::byte> buffer);
  // Like Read, but gives up after `timeout` of real time (I/O does not follow
  // a virtual clock).
  ReadResult ReadFor(std::span<std::byte> buffer, Milliseconds timeout);

 private:
  UniqueFd fd_;
};

}  // namespace platform::os

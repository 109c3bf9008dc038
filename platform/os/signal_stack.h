#pragma once

#include <cstddef>

namespace platform::os {

// An alternate signal stack for the calling thread while this object lives,
// so that a handler installed with SA_ONSTACK (the crash handler) still runs
// after the thread overflowed its own stack. A thread that already has one
// keeps it, and this object then does nothing.
class AlternateSignalStack {
 public:
  AlternateSignalStack() noexcept;
  ~AlternateSignalStack();
  AlternateSignalStack(const AlternateSignalStack&) = delete;
  AlternateSignalStack& operator=(const AlternateSignalStack&) = delete;

  // The usable size of every stack this class gives.
  static std::size_t Size() noexcept;

 private:
  void* mapping_ = nullptr;  // the guard page and the stack above it; null when not ours
  std::size_t mapping_size_ = 0;
};

// Whether the calling thread has an alternate signal stack.
bool HasAlternateSignalStack() noexcept;

}  // namespace platform::os

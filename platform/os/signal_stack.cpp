#include "platform/os/signal_stack.h"

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>

namespace platform::os {
namespace {

// Enough for the crash report, the unwinder and the dump writer's buffers.
constexpr std::size_t kMinimumSize = 64 * 1024;

std::size_t PageSize() noexcept { return static_cast<std::size_t>(::sysconf(_SC_PAGESIZE)); }

// The stack part of a mapping: everything above the guard page.
void* StackOf(void* mapping) noexcept { return static_cast<char*>(mapping) + PageSize(); }

}  // namespace

std::size_t AlternateSignalStack::Size() noexcept {
  // A machine with large vector registers needs more than the old fixed size.
  const long wanted = ::sysconf(_SC_SIGSTKSZ);
  const std::size_t size = std::max(kMinimumSize, wanted > 0 ? static_cast<std::size_t>(wanted) : 0);
  const std::size_t page = PageSize();
  return (size + page - 1) / page * page;
}

bool HasAlternateSignalStack() noexcept {
  stack_t current{};
  return ::sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE) == 0;
}

AlternateSignalStack::AlternateSignalStack() noexcept {
  if (HasAlternateSignalStack()) return;
  const std::size_t size = Size() + PageSize();
  void* mapping = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
  if (mapping == MAP_FAILED) return;
  // A handler that overruns the stack faults on the guard page instead of
  // writing over whatever lies below.
  stack_t stack{};
  stack.ss_sp = StackOf(mapping);
  stack.ss_size = Size();
  if (::mprotect(mapping, PageSize(), PROT_NONE) != 0 || ::sigaltstack(&stack, nullptr) != 0) {
    ::munmap(mapping, size);
    return;
  }
  mapping_ = mapping;
  mapping_size_ = size;
}

AlternateSignalStack::~AlternateSignalStack() {
  if (mapping_ == nullptr) return;
  // Freed only when it is still this thread's stack and not in use; otherwise
  // it stays mapped, since a thread may still run on it.
  stack_t current{};
  if (::sigaltstack(nullptr, &current) != 0 || current.ss_sp != StackOf(mapping_) ||
      (current.ss_flags & SS_ONSTACK) != 0) {
    return;
  }
  stack_t off{};
  off.ss_flags = SS_DISABLE;
  if (::sigaltstack(&off, nullptr) == 0) ::munmap(mapping_, mapping_size_);
}

}  // namespace platform::os

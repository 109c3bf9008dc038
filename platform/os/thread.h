#pragma once

#include "platform/os/signal_stack.h"
#include "platform/os/waitable.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

namespace platform::os {

struct ThreadOptions {
  std::string name{};      // UTF-8; the system keeps its first 15 bytes
  bool suspended = false;  // runs only after Resume
};

// A thread of the process, waitable until its procedure returned and what the
// procedure held was released: a waiter that sees the thread ended may free
// what the procedure kept alive. The thread holds a reference to its own
// object: dropping every handle while it runs neither stops it nor frees what
// it uses.
class Thread final : public Waitable {
  struct Key {};

 public:
  using Procedure = std::function<std::uint32_t()>;

  // The exit code of a thread whose procedure let an exception escape.
  static constexpr std::uint32_t kUnhandledExceptionExitCode = 574;

  // Null, with the last error set, when the system has no thread to give.
  static std::shared_ptr<Thread> Start(Procedure procedure, ThreadOptions options = {});
  Thread(Key, ThreadOptions options);

  // The kernel's id of the thread.
  std::uint32_t id() const { return id_; }
  const std::string& name() const { return name_; }

  // Lets a suspended thread run; false when it was not waiting to start.
  bool Resume();

  // Empty while the thread runs.
  std::optional<std::uint32_t> ExitCode() const;

 private:
  static void Run(const std::shared_ptr<Thread>& self, Procedure procedure);
  bool IsSignalledLocked() const override { return exit_code_.has_value(); }

  const std::string name_;
  std::uint32_t id_ = 0;  // written before Start returns

  std::mutex start_mutex_;
  std::condition_variable start_changed_;
  bool id_known_ = false;
  bool suspended_;

  std::optional<std::uint32_t> exit_code_;  // guarded by the state lock
};

// The kernel's id of the calling thread.
std::uint32_t CurrentThreadId() noexcept;

// Names the calling thread for debuggers and /proc (15 bytes at most, cut at a
// character boundary).
void SetCurrentThreadName(std::string_view name);

// A std::thread whose procedure runs with an alternate signal stack, so that
// the crash handler also reports a stack overflow in it. Every thread the
// platform starts is made here. Throws std::system_error as std::thread does.
template <typename Procedure>
std::thread StartStdThread(Procedure procedure) {
  return std::thread([procedure = std::move(procedure)]() mutable {
    const AlternateSignalStack stack;
    procedure();
  });
}

}  // namespace platform::os

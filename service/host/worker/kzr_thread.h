#pragma once

#include "kzr/base/os_threads.h"
#include "platform/os/clock.h"

#include <cstdint>
#include <string>

// The maker's small thread class: an object whose Run is the body of one
// thread of its own.
namespace kzr::threading {

class thread {
 public:
  // The exit code of a thread whose Run let an exception escape.
  static constexpr std::uint32_t kUnhandledExceptionExitCode = 574;

  explicit thread(std::string name) : name_(std::move(name)) {}
  // Drops the handle and never waits: a class whose Run may still be running
  // ends and joins it in its own destructor, while its members still exist.
  virtual ~thread() = default;
  thread(const thread&) = delete;
  thread& operator=(const thread&) = delete;

  virtual std::uint32_t Run() = 0;

  // The thread procedure: names the thread for an attached debugger and
  // returns Run's result as the thread's exit code.
  static std::uint32_t ThreadEntry(void* object);

  [[nodiscard]] const kzr::base::ThreadHandle& handle() const { return handle_; }
  [[nodiscard]] std::uint32_t id() const { return id_; }
  [[nodiscard]] const std::string& name() const { return name_; }

 protected:
  // Starts ThreadEntry with this object (runs at once); 0 or the system's error.
  int BeginThread();
  // Waits without a limit for a started thread to end, then drops its handle.
  void Join(platform::os::Clock& clock);

 private:
  kzr::base::ThreadHandle handle_;  // null until started
  std::uint32_t id_ = 0;
  const std::string name_;
};

}  // namespace kzr::threading

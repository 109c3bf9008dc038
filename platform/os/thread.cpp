#include "platform/os/thread.h"

#include "platform/os/last_error.h"

#include <pthread.h>
#include <unistd.h>

#include <system_error>

namespace platform::os {
namespace {

// Linux keeps 15 bytes of a thread name; a cut inside a UTF-8 sequence would
// leave an invalid name.
std::string ShortThreadName(std::string_view name) {
  constexpr std::size_t kLimit = 15;
  if (name.size() <= kLimit) return std::string(name);
  std::size_t end = kLimit;
  while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80) --end;
  return std::string(name.substr(0, end));
}

}  // namespace

std::uint32_t CurrentThreadId() noexcept { return static_cast<std::uint32_t>(::gettid()); }

void SetCurrentThreadName(std::string_view name) {
  const auto short_name = ShortThreadName(name);
  ::pthread_setname_np(::pthread_self(), short_name.c_str());
}

Thread::Thread(Key, ThreadOptions options) : name_(std::move(options.name)), suspended_(options.suspended) {}

std::shared_ptr<Thread> Thread::Start(Procedure procedure, ThreadOptions options) {
  if (!procedure) {
    SetLastError(std::make_error_code(std::errc::invalid_argument));
    return nullptr;
  }
  auto thread = std::make_shared<Thread>(Key{}, std::move(options));
  try {
    StartStdThread([thread, procedure = std::move(procedure)]() mutable {
      Run(thread, std::move(procedure));
    }).detach();
  } catch (const std::system_error& error) {
    SetLastError(error.code());
    return nullptr;
  }
  // The id is known to the caller as soon as the thread exists.
  std::unique_lock lock(thread->start_mutex_);
  thread->start_changed_.wait(lock, [&] { return thread->id_known_; });
  return thread;
}

void Thread::Run(const std::shared_ptr<Thread>& self, Procedure procedure) {
  if (!self->name_.empty()) SetCurrentThreadName(self->name_);
  {
    std::unique_lock lock(self->start_mutex_);
    self->id_ = CurrentThreadId();
    self->id_known_ = true;
    self->start_changed_.notify_all();
    self->start_changed_.wait(lock, [&] { return !self->suspended_; });
  }
  std::uint32_t exit_code = kUnhandledExceptionExitCode;
  try {
    exit_code = procedure();
  } catch (...) {
    // An exception that leaves the procedure ends only this thread.
  }
  // What the procedure captured goes before anyone learns that the thread ended.
  procedure = nullptr;
  const auto lock = LockState();
  self->exit_code_ = exit_code;
  self->ReleaseWaitersLocked();
}

bool Thread::Resume() {
  {
    const std::lock_guard lock(start_mutex_);
    if (!suspended_) return false;
    suspended_ = false;
  }
  start_changed_.notify_all();
  return true;
}

std::optional<std::uint32_t> Thread::ExitCode() const {
  const auto lock = LockState();
  return exit_code_;
}

}  // namespace platform::os

#include "platform/os/process.h"

#include "platform/os/last_error.h"
#include "platform/os/wait.h"

#include <sys/syscall.h>
#include <sys/wait.h>

#include <cerrno>
#include <csignal>

namespace platform::os {
namespace {

// The exit code of a child whose status could not be collected.
constexpr std::uint32_t kUnknownExitCode = 255;

std::uint32_t ExitCodeOf(const siginfo_t& info) {
  if (info.si_code == CLD_EXITED) return static_cast<std::uint32_t>(info.si_status);
  return 128 + static_cast<std::uint32_t>(info.si_status);
}

}  // namespace

Process::Process(Key, int pid, UniqueFd pidfd) : pid_(static_cast<std::uint32_t>(pid)), pidfd_(std::move(pidfd)) {}

std::optional<std::uint32_t> Process::ExitCode() const {
  const auto lock = LockState();
  return exit_code_;
}

bool Process::Signal(int signal) {
  // Through the pidfd, a signal can never reach a later process with the
  // same pid.
  if (::syscall(SYS_pidfd_send_signal, pidfd_.get(), signal, nullptr, 0) == 0) return true;
  if (errno == ESRCH) return true;  // ended already
  SetLastError(ErrnoError());
  return false;
}

bool Process::RequestStop() { return Signal(SIGTERM); }

bool Process::Terminate(Milliseconds grace, Clock& clock) {
  if (!Signal(SIGTERM)) return false;
  const std::shared_ptr<Waitable> self = shared_from_this();
  if (WaitOne(self, grace, clock).signalled()) return true;
  if (!Signal(SIGKILL)) return false;
  return WaitOne(self, kInfinite, clock).signalled();
}

void Process::BindStopEvent(const std::shared_ptr<Event>& event) {
  if (!event) return;
  const std::weak_ptr<Process> weak_self = weak_from_this();
  auto binding = event->OnSet([weak_self] {
    if (const auto self = weak_self.lock()) self->RequestStop();
  });
  const std::lock_guard lock(binding_mutex_);
  stop_event_ = event;
  stop_binding_ = std::move(binding);
}

void Process::ReapWhenEnded() {
  siginfo_t info{};
  int result = 0;
  do {
    result = ::waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(pidfd_.get()), &info, WEXITED);
  } while (result < 0 && errno == EINTR);
  {
    // The event no longer speaks to a running child; whoever sees the end
    // sees the event released too.
    const std::lock_guard lock(binding_mutex_);
    stop_binding_.Reset();
    stop_event_.reset();
  }
  const auto lock = LockState();
  exit_code_ = result == 0 ? ExitCodeOf(info) : kUnknownExitCode;
  ReleaseWaitersLocked();
}

}  // namespace platform::os

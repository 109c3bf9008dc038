/*
 * Turns the end of a process into an Event: a thread polls the process's pidfd beside an eventfd
 * that calls the thread off. The caller's pointer shares ownership of the whole watch, so dropping
 * its last copy wakes and joins the thread, then closes both descriptors.
 */
#include "platform/os/process_end.h"

#include "platform/os/last_error.h"
#include "platform/os/thread.h"
#include "platform/os/unique_fd.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <thread>

namespace platform::os {
namespace {

// The event and the thread that sets it; the thread ends with the holder.
struct ProcessEndWatch {
  ProcessEndWatch(UniqueFd process, UniqueFd stop)
      : ended(Event::Create(ResetMode::kManual, false)), pidfd(std::move(process)), quit(std::move(stop)) {}
  ~ProcessEndWatch() {
    const std::uint64_t one = 1;
    // The thread polls without a timeout; this write makes the eventfd readable, and without it
    // the join could wait until the process ends.
    static_cast<void>(::write(quit.get(), &one, sizeof one));
    // Not joinable when the thread could not be started. Otherwise the join must come before the
    // members go, since the thread reads them through a raw pointer.
    if (thread.joinable()) thread.join();
  }
  ProcessEndWatch(const ProcessEndWatch&) = delete;
  ProcessEndWatch& operator=(const ProcessEndWatch&) = delete;

  void Watch() const {
    std::array<pollfd, 2> waits{pollfd{pidfd.get(), POLLIN, 0}, pollfd{quit.get(), POLLIN, 0}};
    for (;;) {
      const int ready = ::poll(waits.data(), waits.size(), -1);
      if (ready < 0 && errno == EINTR) continue;
      // Checked before the pidfd: once the holder is leaving, nobody is left to be told.
      if (ready < 0 || waits[1].revents != 0) return;
      if (waits[0].revents != 0) {
        ended->Set();
        return;
      }
    }
  }

  const std::shared_ptr<Event> ended;
  const UniqueFd pidfd;
  const UniqueFd quit;
  std::thread thread;
};

}  // namespace

std::shared_ptr<Event> WatchProcessEnd(pid_t pid) {
  const auto failed = [](int error) {
    SetLastError({error, std::system_category()});
    return std::shared_ptr<Event>();
  };
  if (pid <= 0) return failed(ESRCH);
  UniqueFd process(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
  if (!process) return failed(errno);
  UniqueFd quit(::eventfd(0, EFD_CLOEXEC));
  if (!quit) return failed(errno);
  auto watch = std::make_shared<ProcessEndWatch>(std::move(process), std::move(quit));
  try {
    // A raw pointer, because a shared one would let the thread keep its own watch alive and the
    // destructor would not run.
    watch->thread = StartStdThread([raw = watch.get()] { raw->Watch(); });
  } catch (const std::system_error& error) {
    return failed(error.code().value());
  }
  // The event keeps its watch, and so the thread, alive.
  return std::shared_ptr<Event>(watch, watch->ended.get());
}

}  // namespace platform::os

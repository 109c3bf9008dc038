/*
 * Blocks SIGTERM and SIGINT for the calling thread and takes them from a signalfd instead of a
 * handler. The constructor changes the mask before it opens the descriptor, Wait reads one signal
 * at a time from it, and the destructor empties it before the old mask comes back.
 */
#include "kzr/base/termination_signals.h"

#include <poll.h>
#include <pthread.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>

namespace kzr::base {
namespace {

sigset_t TerminationSet() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  return set;
}

}  // namespace

TerminationSignals::TerminationSignals() {
  const sigset_t set = TerminationSet();
  error_ = pthread_sigmask(SIG_BLOCK, &set, &previous_mask_);
  if (error_ != 0) return;
  mask_changed_ = true;
  fd_.Reset(::signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK));
  if (!fd_.valid()) error_ = errno;
}

TerminationSignals::~TerminationSignals() {
  if (fd_.valid()) {
    // A second request that came during the stop is already answered.
    signalfd_siginfo info{};
    while (::read(fd_.get(), &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
    }
  }
  // Draining has to come first: a signal still pending when it is unblocked is delivered at once,
  // and its default action ends the process.
  if (mask_changed_) pthread_sigmask(SIG_SETMASK, &previous_mask_, nullptr);
}

int TerminationSignals::Wait() {
  if (!fd_.valid()) return -1;
  for (;;) {
    pollfd entry{fd_.get(), POLLIN, 0};
    const int ready = ::poll(&entry, 1, -1);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return -1;
    signalfd_siginfo info{};
    const ssize_t got = ::read(fd_.get(), &info, sizeof info);
    if (got == static_cast<ssize_t>(sizeof info)) return static_cast<int>(info.ssi_signo);
    // The descriptor does not block, so a signal gone between poll and read gives EAGAIN, and the
    // loop polls again.
    if (got < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    return -1;
  }
}

}  // namespace kzr::base

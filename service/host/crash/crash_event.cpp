#include "platform/os/hex.h"
#include "service/host/crash/crash_handler.h"

#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace Veilpath {
namespace {

constexpr std::size_t kEventTextLength = 10;

// The descriptor a 10-character hexadecimal text names ("0x" allowed in
// front); -1 for any other text, for 0 and for a value beyond any descriptor.
int DescriptorFromText(std::string_view text) {
  if (text.size() != kEventTextLength) return -1;
  if (text.starts_with("0x") || text.starts_with("0X")) text.remove_prefix(2);
  long long value = 0;
  for (const char digit : text) {
    const int nibble = platform::os::HexDigitValue(digit);
    if (nibble < 0) return -1;
    value = value * 16 + nibble;
  }
  return value > 0 && value <= INT_MAX ? static_cast<int>(value) : -1;
}

// One byte; a reader that is gone gives EPIPE, never the signal that would end
// this process.
bool WriteSignalByte(int fd) {
  sigset_t pipe_signal;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  sigset_t previous;
  ::pthread_sigmask(SIG_BLOCK, &pipe_signal, &previous);
  const char byte = 1;
  ssize_t written = 0;
  do {
    written = ::write(fd, &byte, 1);
  } while (written < 0 && errno == EINTR);
  if (written < 0 && errno == EPIPE && !::sigismember(&previous, SIGPIPE)) {
    const timespec no_wait{};
    ::sigtimedwait(&pipe_signal, nullptr, &no_wait);
  }
  ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  return written == 1;
}

}  // namespace

bool SignalCrashEvent(std::string_view value, std::chrono::milliseconds limit) {
  const int fd = DescriptorFromText(value);
  if (fd < 0) return false;
  // Only a pipe or socket: a number that names some other file here is not
  // the event it was meant to be.
  struct stat status {};
  if (::fstat(fd, &status) != 0 || !(S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode))) return false;
  if (!WriteSignalByte(fd)) return false;
  // The process that asked for the signal ends this one; when it has gone or
  // takes too long, the exit goes on.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  pollfd watch{fd, 0, 0};
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || ::poll(&watch, 1, static_cast<int>(left.count())) >= 0 || errno != EINTR) break;
  }
  return true;
}

void SignalCrashEventAtExit() {
  const char* value = std::getenv(kCrashSignalEventVariable);
  if (value != nullptr) SignalCrashEvent(value, kCrashEventExitWait);
}

}  // namespace Veilpath

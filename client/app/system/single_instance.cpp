/*
 * Decides by a file lock which client of a session is the first, and gives later ones a socket
 * through which to reach it. Enforce takes the lock before it touches the socket: the winner
 * replaces the socket file and listens, the loser may ask through AskToShow and ends. The lock,
 * the listening socket and its file live in the object, which therefore has to outlast the
 * client's run; TakeShowSocket hands the socket on after kFirst.
 */
#include "client/app/system/single_instance.h"

#include "platform/rpc/socket_io.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

constexpr int kBacklog = 4;

}  // namespace

std::string SingleInstance::LockName(std::uint32_t session) {
  return "VeilpathIsGuiRunning_" + std::to_string(session) + ".lock";
}

std::string SingleInstance::ShowSocketName(std::uint32_t session) {
  return "VeilpathShowGui_" + std::to_string(session);
}

ShowAnswer AskToShow(const std::filesystem::path& socket, std::chrono::milliseconds bound) {
  // One deadline for both steps: if connecting takes 1 s of the 3 s, the answer has 2 s left.
  const auto deadline = platform::rpc::DeadlineAfter(bound);
  // A full queue of waiting connections answers at once: a listener that
  // takes none (a stopped client) must not hold this start.
  platform::os::UniqueFd connection;
  // A timeout means that somebody listens but is stuck; other errors, such as a refused connection
  // or no socket file, count as nobody.
  if (const auto error = platform::rpc::ConnectStream(socket, deadline, connection)) {
    return error == std::errc::timed_out ? ShowAnswer::kNoAnswer : ShowAnswer::kNobody;
  }
  // The listener answers (a byte, or closing) once it took the request.
  return platform::rpc::WaitReadable(connection.get(), deadline) ? ShowAnswer::kNoAnswer : ShowAnswer::kTaken;
}

SingleInstance::Outcome SingleInstance::Enforce(const std::filesystem::path& folder, std::uint32_t session, bool show,
                                                std::string& problem) {
  const auto lock_path = folder / LockName(session);
  const auto socket_path = folder / ShowSocketName(session);
  // An existing lock file is normal, since the flock on it decides and not its presence. O_CLOEXEC
  // matters: a program started by the client would otherwise inherit the descriptor and keep the
  // lock after the client ended.
  lock_.Reset(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!lock_) {
    problem = "the lock \"" + lock_path.string() + "\" cannot be opened: " + std::strerror(errno);
    return Outcome::kFailed;
  }
  // LOCK_NB makes a held lock return EWOULDBLOCK at once, which is the ordinary sign of another
  // client and not a failure.
  if (::flock(lock_.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK) {
      problem = "the lock \"" + lock_path.string() + "\" cannot be taken: " + std::strerror(errno);
      return Outcome::kFailed;
    }
    lock_.Reset();
    // kNobody still ends in kAnotherRuns: the holder may have the lock and not listen yet.
    if (show && AskToShow(socket_path) == ShowAnswer::kNoAnswer) {
      problem = "another Veilpath runs in this session but does not answer (asked at \"" + socket_path.string() +
                "\" for " + std::to_string(kShowAnswerBound.count() / 1000) + " s)";
      return Outcome::kFailed;
    }
    return Outcome::kAnotherRuns;
  }
  // Whatever socket is there was left by a client that ended.
  ::unlink(socket_path.c_str());
  sockaddr_un address{};
  socklen_t length = 0;
  // Non-blocking, so that a connection which vanishes between the listener's poll and its accept
  // cannot hold the listener's thread.
  show_.Reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  // The order counts: the file gets its mode before listen, and until listen runs a connect is
  // refused, so no connection gets in under the wider mode that bind may leave.
  if (!show_ || platform::rpc::SocketAddress(socket_path, address, length) ||
      ::bind(show_.get(), reinterpret_cast<const sockaddr*>(&address), length) != 0 ||
      ::chmod(socket_path.c_str(), 0600) != 0 || ::listen(show_.get(), kBacklog) != 0) {
    problem = "the socket \"" + socket_path.string() + "\" cannot listen: " + std::strerror(errno);
    show_.Reset();
    return Outcome::kFailed;
  }
  show_file_ = platform::rpc::BoundSocketFile(socket_path);
  return Outcome::kFirst;
}

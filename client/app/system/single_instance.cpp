#include "client/app/system/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <thread>

namespace {

constexpr int kBacklog = 4;
constexpr std::chrono::milliseconds kConnectRetry{10};

bool SocketAddressOf(const std::filesystem::path& path, sockaddr_un& address) {
  address = {};
  address.sun_family = AF_UNIX;
  const std::string text = path.string();
  if (text.size() >= sizeof(address.sun_path)) return false;
  std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
  return true;
}

}  // namespace

std::string SingleInstance::LockName(std::uint32_t session) {
  return "VeilpathIsGuiRunning_" + std::to_string(session) + ".lock";
}

std::string SingleInstance::ShowSocketName(std::uint32_t session) {
  return "VeilpathShowGui_" + std::to_string(session);
}

ShowAnswer AskToShow(const std::filesystem::path& socket, std::chrono::milliseconds bound) {
  sockaddr_un address{};
  if (!SocketAddressOf(socket, address)) return ShowAnswer::kNobody;
  const platform::os::UniqueFd connection(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!connection) return ShowAnswer::kNobody;
  const auto deadline = std::chrono::steady_clock::now() + bound;
  // A full queue of waiting connections answers at once: a listener that
  // takes none (a stopped client) must not hold this start.
  while (::connect(connection.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    if (errno == EINTR) continue;
    if (errno != EAGAIN) return ShowAnswer::kNobody;
    if (std::chrono::steady_clock::now() >= deadline) return ShowAnswer::kNoAnswer;
    std::this_thread::sleep_for(kConnectRetry);
  }
  // The listener answers (a byte, or closing) once it took the request.
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd entry{connection.get(), POLLIN, 0};
    const int ready = ::poll(&entry, 1, static_cast<int>(std::max<std::int64_t>(left.count(), 0)));
    if (ready > 0) return ShowAnswer::kTaken;
    if (ready == 0) return ShowAnswer::kNoAnswer;
    if (errno != EINTR) return ShowAnswer::kNoAnswer;
  }
}

SingleInstance::~SingleInstance() {
  if (show_path_.empty()) return;
  // Only the socket this holder made: a later holder's is never touched.
  struct stat info {};
  if (::lstat(show_path_.c_str(), &info) == 0 && S_ISSOCK(info.st_mode) && info.st_dev == show_device_ &&
      info.st_ino == show_inode_) {
    ::unlink(show_path_.c_str());
  }
}

SingleInstance::Outcome SingleInstance::Enforce(const std::filesystem::path& folder, std::uint32_t session, bool show,
                                                std::string& problem) {
  const auto lock_path = folder / LockName(session);
  const auto socket_path = folder / ShowSocketName(session);
  lock_.Reset(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!lock_) {
    problem = "the lock \"" + lock_path.string() + "\" cannot be opened: " + std::strerror(errno);
    return Outcome::kFailed;
  }
  if (::flock(lock_.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK) {
      problem = "the lock \"" + lock_path.string() + "\" cannot be taken: " + std::strerror(errno);
      return Outcome::kFailed;
    }
    lock_.Reset();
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
  show_.Reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!show_ || !SocketAddressOf(socket_path, address) ||
      ::bind(show_.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::chmod(socket_path.c_str(), 0600) != 0 || ::listen(show_.get(), kBacklog) != 0) {
    problem = "the socket \"" + socket_path.string() + "\" cannot listen: " + std::strerror(errno);
    show_.Reset();
    return Outcome::kFailed;
  }
  struct stat made {};
  if (::lstat(socket_path.c_str(), &made) == 0) {
    show_path_ = socket_path;
    show_device_ = made.st_dev;
    show_inode_ = made.st_ino;
  }
  return Outcome::kFirst;
}

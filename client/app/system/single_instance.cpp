#include "client/app/system/single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <cerrno>
#include <cstring>

namespace {

constexpr int kBacklog = 4;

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

bool AskToShow(const std::filesystem::path& socket) {
  sockaddr_un address{};
  if (!SocketAddressOf(socket, address)) return false;
  const platform::os::UniqueFd connection(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  return connection && ::connect(connection.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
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
    if (show) AskToShow(socket_path);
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
  return Outcome::kFirst;
}

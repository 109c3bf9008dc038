/*
 * Sends the message as a single datagram to the socket named in NOTIFY_SOCKET. When that variable
 * is unset or empty nobody is listening, and the call succeeds without sending.
 */
#include "kzr/base/systemd_notify.h"

#include "kzr/base/win32_error.h"
#include "platform/os/unique_fd.h"

#include <sys/socket.h>
#include <sys/un.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>

namespace kzr::base {

int NotifyServiceManager(std::string_view message) {
  const char* socket_name = std::getenv("NOTIFY_SOCKET");
  if (socket_name == nullptr || *socket_name == '\0') return 0;
  const std::string_view name(socket_name);
  if ((name[0] != '/' && name[0] != '@') || name.size() < 2) {
    return static_cast<int>(kzr::win32::kInvalidParameter);
  }

  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // A path keeps one byte for its terminator, an abstract name needs none: of the 108 bytes Linux
  // gives sun_path, a path may use 107.
  if (name.size() > sizeof(address.sun_path) - (name[0] == '/' ? 1 : 0)) {
    return static_cast<int>(kzr::win32::kInvalidParameter);
  }
  std::memcpy(address.sun_path, name.data(), name.size());
  if (name[0] == '@') address.sun_path[0] = '\0';  // abstract namespace: no terminator
  // In an abstract name every byte counts, so the length must stop at its end: "@ab" adds 3, not
  // the whole array.
  const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + name.size());

  const platform::os::UniqueFd fd(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (!fd.valid()) return static_cast<int>(kzr::win32::FromErrno(errno));
  const auto sent = ::sendto(fd.get(), message.data(), message.size(), MSG_NOSIGNAL,
                             reinterpret_cast<const sockaddr*>(&address), length);
  if (sent < 0) return static_cast<int>(kzr::win32::FromErrno(errno));
  return 0;
}

}  // namespace kzr::base

/*
 * One thread sleeps in poll on the stop event and the listening socket, and turns each connection
 * that passes the uid check into a posted window message and a one-byte answer. The socket and the
 * stop event move into that thread, so the destructor has nothing to do but join it.
 */
#include "client/app/system/show_window_listener.h"

#include "platform/os/event_descriptor.h"
#include "platform/os/thread.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

ShowWindowListener::ShowWindowListener(platform::os::UniqueFd socket, std::shared_ptr<platform::os::Event> stop,
                                       platform::ui::WindowHandle window, std::uint32_t message, std::uintptr_t wparam)
    : window_(window), message_(message), wparam_(wparam) {
  // Without a socket no thread starts, and the destructor's joinable check then skips the join.
  if (!socket) return;
  thread_ = platform::os::StartStdThread([this, socket = std::move(socket), stop = std::move(stop)]() mutable {
    platform::os::SetCurrentThreadName("ShowWindowEvent");
    Run(std::move(socket), std::move(stop));
  });
}

ShowWindowListener::~ShowWindowListener() {
  if (thread_.joinable()) thread_.join();
}

void ShowWindowListener::Run(platform::os::UniqueFd socket, std::shared_ptr<platform::os::Event> stop) const {
  const platform::os::EventDescriptor stopped(stop);
  // Without a descriptor for the stop event the endless poll below could not be woken to end, and
  // the destructor's join would hang.
  if (!stopped.valid()) return;
  for (;;) {
    pollfd entries[] = {{stopped.get(), POLLIN, 0}, {socket.get(), POLLIN, 0}};
    if (::poll(entries, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // Looked at before the socket, so a stop wins over a connection that came in the same wake.
    if (entries[0].revents != 0) return;
    // The connection closes at the end of each pass, so a peer turned away below sees it close
    // without a byte.
    const platform::os::UniqueFd connection(::accept4(socket.get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (!connection) continue;
    ucred peer{};
    socklen_t size = sizeof peer;
    if (::getsockopt(connection.get(), SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0) continue;
    if (peer.uid != ::getuid() && peer.uid != 0) continue;
    platform::ui::PostMessage(window_, message_, wparam_, 0);
    // The start that asked waits for this answer; it never holds this thread.
    constexpr char kTaken = '1';
    // MSG_NOSIGNAL turns a start that has already gone into an error here instead of a SIGPIPE
    // that would end the client.
    [[maybe_unused]] const auto answered = ::send(connection.get(), &kTaken, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
  }
}

/*
 * Gives non-blocking socket calls a deadline. Transfers use MSG_DONTWAIT and, when the socket is
 * not ready, wait in WaitFor, which polls against an absolute time; interruptions and partial
 * transfers therefore do not restart the clock. Building socket addresses, connecting and reading
 * the peer's credentials are here too. Errors come back as std::error_code, with an orderly close
 * by the peer reported as connection_reset.
 */
#include "platform/rpc/socket_io.h"

#include "platform/os/last_error.h"

#include <poll.h>
#include <sys/uio.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace platform::rpc {
namespace {

constexpr std::size_t kFirstReadStep = 64 * 1024;
constexpr std::chrono::milliseconds kConnectRetry{5};

// Polls for `events` until the deadline; 0 when they came.
std::error_code WaitFor(int socket, short events, Deadline deadline) {
  for (;;) {
    int timeout = -1;
    if (deadline != kNoDeadline) {
      // Rounded up, so a remainder of 0.4 ms polls for 1 ms instead of spinning with a timeout of
      // 0.
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return std::make_error_code(std::errc::timed_out);
      // Capped so that it fits poll's int. A poll that ends without an event just goes round again
      // and measures the time left anew.
      timeout = static_cast<int>(std::min<std::chrono::milliseconds::rep>(left.count(), 60000));
    }
    pollfd entry{socket, events, 0};
    const int ready = ::poll(&entry, 1, timeout);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return platform::os::ErrnoError();
    }
    // An error or hang-up shows in the read or write that follows.
    if (ready > 0) return {};
  }
}

}  // namespace

// Compares the timeout with the room left before adding it, so a huge value such as
// milliseconds::max() becomes kNoDeadline instead of overflowing the clock.
Deadline DeadlineAfter(std::chrono::milliseconds timeout) {
  const auto now = std::chrono::steady_clock::now();
  if (timeout >= std::chrono::duration_cast<std::chrono::milliseconds>(kNoDeadline - now)) return kNoDeadline;
  return now + timeout;
}

std::error_code WaitReadable(int socket, Deadline deadline) { return WaitFor(socket, POLLIN, deadline); }

// Reads first and waits only when nothing is there, so bytes that already arrived are taken even
// after the deadline. On an error `out` may be partly filled. An empty span succeeds without
// touching the socket.
std::error_code ReadExact(int socket, std::span<std::uint8_t> out, Deadline deadline) {
  std::size_t done = 0;
  while (done < out.size()) {
    const ssize_t got = ::recv(socket, out.data() + done, out.size() - done, MSG_DONTWAIT);
    if (got > 0) {
      done += static_cast<std::size_t>(got);
      continue;
    }
    if (got == 0) return std::make_error_code(std::errc::connection_reset);
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return platform::os::ErrnoError();
    if (const auto error = WaitFor(socket, POLLIN, deadline)) return error;
  }
  return {};
}

// Returns after the first successful read, however short, with the pieces filled in order. They
// need room for at least one byte: a read into no space returns 0, which counts here as the peer's
// close.
std::error_code ReadAvailable(int socket, ReadPieces pieces, std::size_t& received, Deadline deadline) {
  std::vector<iovec> vectors;
  vectors.reserve(pieces.size());
  for (const auto piece : pieces) vectors.push_back({piece.data(), piece.size()});
  msghdr message{};
  message.msg_iov = vectors.data();
  message.msg_iovlen = vectors.size();
  for (;;) {
    if (const auto error = WaitFor(socket, POLLIN, deadline)) return error;
    const ssize_t got = ::recvmsg(socket, &message, MSG_DONTWAIT);
    if (got > 0) {
      received = static_cast<std::size_t>(got);
      return {};
    }
    if (got == 0) return std::make_error_code(std::errc::connection_reset);
    // Readiness is only a hint; when the read finds nothing after all, the loop waits again under
    // the same deadline.
    if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) return platform::os::ErrnoError();
  }
}

std::error_code ReadGrowing(int socket, std::size_t size, std::vector<std::uint8_t>& out, Deadline deadline) {
  while (out.size() < size) {
    const std::size_t done = out.size();
    // At most doubles what has already arrived, after a first step of 64 KiB, so an announced size
    // alone does not claim its memory. For 300 KiB the vector grows to 64, 128, 256 and then 300
    // KiB. Bytes already in `out` count towards `size`.
    out.resize(done + std::min(size - done, std::max(done, kFirstReadStep)));
    if (const auto error = ReadExact(socket, std::span(out).subspan(done), deadline)) return error;
  }
  return {};
}

std::error_code WriteAll(int socket, std::span<const std::uint8_t> bytes, Deadline deadline) {
  return WriteAll(socket, WritePieces(&bytes, 1), deadline);
}

std::error_code WriteAll(int socket, WritePieces pieces, Deadline deadline) {
  std::vector<iovec> vectors;
  vectors.reserve(pieces.size());
  for (const auto piece : pieces) {
    // sendmsg reads them only.
    if (!piece.empty()) vectors.push_back({const_cast<std::uint8_t*>(piece.data()), piece.size()});
  }
  std::size_t next = 0;
  while (next < vectors.size()) {
    msghdr message{};
    message.msg_iov = vectors.data() + next;
    message.msg_iovlen = vectors.size() - next;
    // MSG_NOSIGNAL turns a write to a closed peer into an EPIPE error instead of a SIGPIPE, which
    // would by default end the process.
    const ssize_t sent = ::sendmsg(socket, &message, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (sent < 0) {
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) return platform::os::ErrnoError();
      if (const auto error = WaitFor(socket, POLLOUT, deadline)) return error;
      continue;
    }
    // Past what went out: whole pieces, then part of the next one.
    auto left = static_cast<std::size_t>(sent);
    while (next < vectors.size() && left >= vectors[next].iov_len) left -= vectors[next++].iov_len;
    // With pieces of 32 and 100 bytes and 50 sent, the first is skipped and 18 remain, so the
    // second resumes at offset 18 with 82 bytes to go.
    if (left > 0) {
      vectors[next].iov_base = static_cast<std::uint8_t*>(vectors[next].iov_base) + left;
      vectors[next].iov_len -= left;
    }
  }
  return {};
}

std::error_code ReadPeerCredentials(int socket, PeerCredentials& out) {
  ucred credentials{};
  socklen_t length = sizeof(credentials);
  // The kernel supplies these values, recorded when the connection was made; the peer does not
  // send them in its frames.
  if (::getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) return platform::os::ErrnoError();
  out = {credentials.pid, credentials.uid, credentials.gid};
  return {};
}

std::error_code SocketAddress(const std::filesystem::path& path, sockaddr_un& out, socklen_t& length) {
  const std::string& text = path.native();
  out = {};
  out.sun_family = AF_UNIX;
  // The path must leave room for its terminator. An empty one is refused too, since on Linux a
  // leading zero byte in sun_path means an abstract name and not a file.
  if (text.empty() || text.size() >= sizeof(out.sun_path)) return std::make_error_code(std::errc::filename_too_long);
  std::memcpy(out.sun_path, text.data(), text.size());
  // Counts the terminator, which is already there because `out` was zeroed.
  length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + text.size() + 1);
  return {};
}

std::error_code ConnectStream(const std::filesystem::path& endpoint, Deadline deadline, platform::os::UniqueFd& out) {
  sockaddr_un address{};
  socklen_t length = 0;
  if (const auto error = SocketAddress(endpoint, address, length)) return error;
  platform::os::UniqueFd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!socket) return platform::os::ErrnoError();
  while (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), length) != 0) {
    if (errno == EINTR) continue;
    // On a non-blocking Unix socket EAGAIN means the server's backlog is full. No connection is
    // pending that poll could wait for, so the attempt is repeated after a short sleep. A missing
    // file or a refusal returns at once.
    if (errno != EAGAIN) return platform::os::ErrnoError();
    // Checked after a failed attempt, so even a deadline already past gets one try.
    if (std::chrono::steady_clock::now() >= deadline) return std::make_error_code(std::errc::timed_out);
    std::this_thread::sleep_for(kConnectRetry);
  }
  out = std::move(socket);
  return {};
}

}  // namespace platform::rpc

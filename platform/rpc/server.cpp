/*
 * Accepts callers on a Unix socket and runs each connection on its own thread. Serve's thread
 * polls the listener and an eventfd; Accept checks the caller, lists the connection and starts its
 * thread. That thread reads a frame, passes it to the dispatcher and sends the reply until the
 * connection ends, then sets its done flag and writes the eventfd so that Serve's thread joins it.
 * Connection threads use the dispatcher, the options and the eventfd, so they must be joined
 * before the server's members go.
 */
#include "platform/rpc/server.h"

#include "platform/os/last_error.h"
#include "platform/os/thread.h"
#include "platform/rpc/fault.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace platform::rpc {
namespace {

constexpr int kBacklog = 64;

// True when a socket file is there but nobody accepts on it.
bool IsStaleSocket(const std::filesystem::path& path, const sockaddr_un& address, socklen_t length) {
  // lstat does not follow a symbolic link, so a link at the path never counts as a stale socket.
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0 || !S_ISSOCK(info.st_mode)) return false;
  const platform::os::UniqueFd probe(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!probe) return false;
  // Only a refused connection proves that nobody listens. A live server with a full backlog gives
  // EAGAIN on this non-blocking probe and so keeps its file.
  return ::connect(probe.get(), reinterpret_cast<const sockaddr*>(&address), length) != 0 && errno == ECONNREFUSED;
}

}  // namespace

Server::Server(std::filesystem::path endpoint, std::vector<Interface> interfaces, ServerOptions options)
    : endpoint_(std::move(endpoint)), options_(std::move(options)), dispatcher_(std::move(interfaces)) {}

// Works on a local server and hands it out as the last step, so `out` is untouched on failure.
std::error_code Server::Create(const std::filesystem::path& endpoint, std::vector<Interface> interfaces,
                               ServerOptions options, std::unique_ptr<Server>& out) {
  sockaddr_un address{};
  socklen_t length = 0;
  if (const auto error = SocketAddress(endpoint, address, length)) return error;
  std::unique_ptr<Server> server(new Server(endpoint, std::move(interfaces), std::move(options)));
  // Non-blocking, because a caller poll reported may be gone by the time of the accept, which
  // would then hold up the whole loop.
  server->listener_.Reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  server->wake_.Reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!server->listener_ || !server->wake_) return platform::os::ErrnoError();
  const auto* socket_address = reinterpret_cast<const sockaddr*>(&address);
  if (::bind(server->listener_.get(), socket_address, length) != 0) {
    if (errno != EADDRINUSE || !IsStaleSocket(endpoint, address, length)) return platform::os::ErrnoError();
    ::unlink(endpoint.c_str());
    if (::bind(server->listener_.get(), socket_address, length) != 0) return platform::os::ErrnoError();
  }
  server->socket_file_ = BoundSocketFile(endpoint);
  // The mode is set between bind and listen: no caller can connect before listen, so none gets in
  // under the default mode.
  if (!server->socket_file_ || ::chmod(endpoint.c_str(), server->options_.socket_mode) != 0 ||
      ::listen(server->listener_.get(), kBacklog) != 0) {
    // Taken before the unlink, which may change errno.
    const auto error = platform::os::ErrnoError();
    ::unlink(endpoint.c_str());
    return error;
  }
  out = std::move(server);
  return {};
}

// Joins the connection threads while the dispatcher and the eventfd they use still exist. It does
// not wait for a Serve running on another thread; that call must have returned before. After a
// completed Serve the list is already empty.
Server::~Server() {
  StopListening();
  EndConnections();
  // socket_file_ then removes the socket file, while it is still this server's.
}

// Wakes add up in the eventfd's counter until it is read. A write fails on a full counter, but
// then the eventfd is readable anyway, so the result does not matter.
void Server::Wake() {
  const std::uint64_t one = 1;
  [[maybe_unused]] const auto written = ::write(wake_.get(), &one, sizeof(one));
}

void Server::StopListening() {
  // Set before the wake, so the loop sees it once woken. It is never cleared: a stopped server
  // does not serve again.
  stop_.store(true);
  Wake();
}

std::error_code Server::Serve() {
  std::error_code result;
  while (!stop_.load()) {
    pollfd entries[] = {{listener_.get(), POLLIN, 0}, {wake_.get(), POLLIN, 0}};
    if (::poll(entries, 2, -1) < 0) {
      if (errno == EINTR) continue;
      result = platform::os::ErrnoError();
      break;
    }
    if ((entries[1].revents & POLLIN) != 0) {
      std::uint64_t count = 0;
      // Resets the counter before the scan for finished connections. One that ends during the scan
      // writes again and makes the next poll return, so no ending is missed; several wakes may
      // merge into one, which is why the scan covers the whole list.
      [[maybe_unused]] const auto got = ::read(wake_.get(), &count, sizeof(count));
      ReapFinished();
    }
    // Comes after the reaping, so places freed by finished connections count for the new caller.
    // The stop flag is read again because it may have been set since the poll.
    if ((entries[0].revents & POLLIN) != 0 && !stop_.load()) Accept();
  }
  EndConnections();
  return result;
}

void Server::Accept() {
  platform::os::UniqueFd socket(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
  if (!socket) return;  // the caller left already, or descriptors ran out: the next one is tried
  auto connection = std::make_unique<Connection>();
  // Ids are not reused, so running down an ended connection cannot touch the state of a later one.
  connection->id = next_connection_id_++;
  connection->socket = std::move(socket);
  const bool known = !ReadPeerCredentials(connection->socket.get(), connection->peer);

  std::uint32_t refusal = 0;
  // `admit` runs on Serve's thread, outside the lock; no other caller is accepted until it
  // returns. A caller whose credentials cannot be read is refused without asking it.
  if (!known || (options_.admit && !options_.admit(connection->peer))) {
    refusal = static_cast<std::uint32_t>(Fault::kAccessDenied);
  }
  const std::lock_guard lock(connections_mutex_);
  if (refusal == 0 && !HasRoomLocked(connection->peer.uid)) refusal = static_cast<std::uint32_t>(Fault::kServerTooBusy);
  if (refusal != 0) {
    // Whatever the caller sends first is answered with the refusal; it may
    // still be writing its call when the connection closes.
    const auto reply = MakeFaultReply(refusal);
    const auto header = EncodeReplyHeader(reply.header);
    [[maybe_unused]] const auto sent =
        ::send(connection->socket.get(), header.data(), header.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    return;
  }
  // The reference stays valid when the pointer moves into the list, since the Connection itself
  // stays where it is on the heap.
  Connection& served = *connection;
  connections_.push_back(std::move(connection));
  served.thread = platform::os::StartStdThread([this, &served] {
    Serve(served);
    // The order matters: the rundown ends before `done` is set, and `done` is set before the wake,
    // so the loop that wakes finds a connection it can join.
    dispatcher_.Rundown(served.id);
    served.done.store(true);
    Wake();
  });
}

// Root is bound by the total alone. With the defaults (32 in all, 8 reserved) the other uids
// together reach 24: at 23, 23 + 8 is below 32 and one more fits; at 24 it is not. A finished
// connection counts until it is reaped.
bool Server::HasRoomLocked(uid_t uid) const {
  if (connections_.size() >= options_.max_connections) return false;
  if (uid == 0) return true;
  std::size_t of_uids = 0;
  std::size_t of_this_uid = 0;
  for (const auto& served : connections_) {
    if (served->peer.uid == 0) continue;
    ++of_uids;
    if (served->peer.uid == uid) ++of_this_uid;
  }
  return of_this_uid < options_.max_connections_per_uid &&
         of_uids + options_.reserved_for_root < options_.max_connections;
}

void Server::Serve(Connection& connection) {
  while (ServeCall(connection)) {
  }
}

bool Server::ServeCall(Connection& connection) {
  const int socket = connection.socket.get();
  // A connection idle for longer than its bound ends: an idle caller must not
  // keep its place from the others.
  if (WaitReadable(socket, DeadlineAfter(options_.idle_timeout))) return false;
  // Starts once the first bytes are there and covers header and payload together, so sending
  // slowly does not extend it.
  const Deadline deadline = DeadlineAfter(options_.frame_timeout);
  std::array<std::uint8_t, kCallHeaderSize> header_bytes{};
  if (ReadExact(socket, header_bytes, deadline)) return false;
  const auto header = DecodeCallHeader(header_bytes);
  if (!header) {
    // Without a valid header the start of the next frame is unknown, so the connection ends.
    Send(connection, MakeFaultReply(static_cast<std::uint32_t>(Fault::kProtocolError)));
    return false;
  }
  const auto admission = dispatcher_.Admit(*header);
  // Refused before any payload is read or stored. The connection must end, because the unread
  // payload would be taken for the next header.
  if (header->payload_size > admission.payload_limit) {
    Send(connection, MakeFaultReply(static_cast<std::uint32_t>(Fault::kInvalidBound), header->context));
    return false;
  }
  std::vector<std::uint8_t> payload;
  if (ReadGrowing(socket, header->payload_size, payload, deadline)) return false;
  // The payload was read first even though the call is refused: the stream now stands at the next
  // header, and the connection can go on.
  if (admission.fault != 0) return Send(connection, MakeFaultReply(admission.fault, header->context));
  const OutgoingReply reply = dispatcher_.Dispatch(connection.id, connection.peer, *header, payload);
  // The one before goes before this one is out.
  if (reply.tail.owner) connection.last_large_answer = reply.tail.owner;
  return Send(connection, reply);
}

bool Server::Send(Connection& connection, const OutgoingReply& reply) {
  // A fresh deadline, so the time the routine ran does not count against sending its reply.
  const Deadline deadline = DeadlineAfter(options_.frame_timeout);
  const auto header = EncodeReplyHeader(reply.header);
  const std::span<const std::uint8_t> pieces[] = {header, reply.payload, reply.tail.bytes};
  return !WriteAll(connection.socket.get(), pieces, deadline);
}

// Moves finished connections out under the lock and joins them after releasing it. Their sockets
// close when the local list goes.
void Server::ReapFinished() {
  std::list<std::unique_ptr<Connection>> finished;
  {
    const std::lock_guard lock(connections_mutex_);
    for (auto it = connections_.begin(); it != connections_.end();) {
      if ((*it)->done.load()) {
        finished.push_back(std::move(*it));
        it = connections_.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (auto& connection : finished) connection->thread.join();
}

void Server::EndConnections() {
  std::list<std::unique_ptr<Connection>> all;
  {
    const std::lock_guard lock(connections_mutex_);
    // Wakes every thread that waits for its caller; a running call finishes
    // and its reply still goes out.
    for (auto& connection : connections_) ::shutdown(connection->socket.get(), SHUT_RD);
    // Taken out of the shared list so that the joins, which may wait for a running call, happen
    // without the lock. A second call finds nothing to do.
    all = std::move(connections_);
    connections_.clear();
  }
  for (auto& connection : all) {
    if (connection->thread.joinable()) connection->thread.join();
  }
}

}  // namespace platform::rpc

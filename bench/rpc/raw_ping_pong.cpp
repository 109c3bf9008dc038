/*
 * Connects one client to one server thread over a Unix socket and passes fixed-size messages back
 * and forth. The constructor builds both ends and starts the thread, Round writes and then reads
 * on the client end, and the destructor's close stops the thread. The platform calls used here
 * return a value that tests true on failure, hence the negations.
 */
#include "raw_ping_pong.h"

#include "platform/rpc/socket_io.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <iostream>

namespace bench {
namespace {

using platform::os::UniqueFd;
using platform::rpc::kNoDeadline;

[[noreturn]] void Fail(const char* what) {
  std::cerr << "bench_rpc: raw ping-pong: " << what << '\n';
  std::exit(1);
}

}  // namespace

RawPingPong::RawPingPong(const std::filesystem::path& socket, std::size_t request, std::size_t reply)
    : path_(socket), out_(request, 0xA5), in_(reply) {
  sockaddr_un address{};
  socklen_t length = 0;
  if (platform::rpc::SocketAddress(socket, address, length)) Fail("address");
  UniqueFd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (::bind(listener.get(), reinterpret_cast<const sockaddr*>(&address), length) != 0 ||
      ::listen(listener.get(), 1) != 0) {
    Fail("listen");
  }
  client_.Reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  // The connection waits in the listen backlog, so one thread can connect first and accept
  // afterwards.
  if (::connect(client_.get(), reinterpret_cast<const sockaddr*>(&address), length) != 0) Fail("connect");
  UniqueFd peer(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
  if (!peer) Fail("accept");
  server_ = std::thread([peer = std::move(peer), request, reply] {
    std::vector<std::uint8_t> in(request);
    const std::vector<std::uint8_t> out(reply, 0x5A);
    // Until the client closes its end.
    while (!platform::rpc::ReadExact(peer.get(), in, kNoDeadline) &&
           !platform::rpc::WriteAll(peer.get(), out, kNoDeadline)) {
    }
  });
}

RawPingPong::~RawPingPong() {
  // Closing comes before the join: the server reads without a deadline, and the end of the stream
  // breaks its loop.
  client_.Reset();
  server_.join();
  ::unlink(path_.c_str());
}

bool RawPingPong::Round() {
  return !platform::rpc::WriteAll(client_.get(), out_, kNoDeadline) &&
         !platform::rpc::ReadExact(client_.get(), in_, kNoDeadline);
}

}  // namespace bench

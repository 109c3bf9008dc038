#include "raw_ping_pong.h"

#include "platform/os/unique_fd.h"
#include "platform/rpc/socket_io.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <thread>

namespace bench {
namespace {

using platform::os::UniqueFd;
using platform::rpc::kNoDeadline;

[[noreturn]] void Fail(const char* what) {
  std::cerr << "bench_rpc: raw ping-pong: " << what << '\n';
  std::exit(1);
}

}  // namespace

std::vector<std::chrono::nanoseconds> RawPingPong(const std::filesystem::path& socket, std::size_t request,
                                                  std::size_t reply, int rounds) {
  sockaddr_un address{};
  socklen_t length = 0;
  if (platform::rpc::SocketAddress(socket, address, length)) Fail("address");
  const UniqueFd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (::bind(listener.get(), reinterpret_cast<const sockaddr*>(&address), length) != 0 ||
      ::listen(listener.get(), 1) != 0) {
    Fail("listen");
  }
  std::thread server([&] {
    const UniqueFd peer(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
    std::vector<std::uint8_t> in(request);
    const std::vector<std::uint8_t> out(reply, 0x5A);
    for (int i = 0; i < rounds; ++i) {
      if (platform::rpc::ReadExact(peer.get(), in, kNoDeadline) ||
          platform::rpc::WriteAll(peer.get(), out, kNoDeadline)) {
        Fail("server");
      }
    }
  });
  const UniqueFd client(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (::connect(client.get(), reinterpret_cast<const sockaddr*>(&address), length) != 0) Fail("connect");
  const std::vector<std::uint8_t> out(request, 0xA5);
  std::vector<std::uint8_t> in(reply);
  std::vector<std::chrono::nanoseconds> times;
  for (int i = 0; i < rounds; ++i) {
    const auto start = std::chrono::steady_clock::now();
    if (platform::rpc::WriteAll(client.get(), out, kNoDeadline) ||
        platform::rpc::ReadExact(client.get(), in, kNoDeadline)) {
      Fail("client");
    }
    times.push_back(std::chrono::steady_clock::now() - start);
  }
  server.join();
  ::unlink(socket.c_str());
  return times;
}

}  // namespace bench

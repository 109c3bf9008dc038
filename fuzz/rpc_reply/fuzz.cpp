// The service's replies as a client reads them: the replies to a status, a
// count and a server-list call, read through the client stubs over a socket
// pair. The input holds the bytes the service sends for each call: those of
// the first two after a 16-bit little-endian length, the list's as the rest.
// Each part goes out just before its call, as a service answers.
#include "ipc/command_client.h"
#include "platform/os/unique_fd.h"
#include "platform/rpc/client.h"

#include <sys/socket.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>

namespace {

// What fits into the socket's buffer without a reader.
constexpr std::size_t kMaxInput = 32 * 1024;

// The next part of the input.
std::string_view TakePart(std::string_view& rest, bool last) {
  std::size_t size = rest.size();
  if (!last) {
    size =
        rest.size() < 2
            ? 0
            : static_cast<std::size_t>(static_cast<std::uint8_t>(rest[0]) | (static_cast<std::uint8_t>(rest[1]) << 8));
    rest.remove_prefix(std::min<std::size_t>(2, rest.size()));
  }
  const std::string_view part = rest.substr(0, size);
  rest.remove_prefix(part.size());
  return part;
}

// A client that ended the connection over an earlier reply gets nothing.
void Answer(int service, std::string_view part) {
  if (!part.empty()) static_cast<void>(::send(service, part.data(), part.size(), MSG_NOSIGNAL));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, ends) != 0) std::abort();
  platform::os::UniqueFd client(ends[0]);
  const platform::os::UniqueFd service(ends[1]);
  std::string_view rest(reinterpret_cast<const char*>(data), std::min(size, kMaxInput));

  ipc::ServiceSession session(std::make_unique<platform::rpc::ClientConnection>(std::move(client)), {1},
                              {std::chrono::milliseconds(1000), std::chrono::milliseconds(1000)});
  Answer(service.get(), TakePart(rest, false));
  auto status = ipc::ZeroRecord<ipc::ServiceStatusRecord>();
  if (session.GetServiceStatus(status).Succeeded() && !ipc::HasEnum16Values(status)) std::abort();
  Answer(service.get(), TakePart(rest, false));
  std::int32_t count = 0;
  session.GetServerCount(count);
  Answer(service.get(), TakePart(rest, true));
  ::shutdown(service.get(), SHUT_WR);
  ipc::ServerWireRecord servers[3] = {ipc::ZeroRecord<ipc::ServerWireRecord>(),
                                      ipc::ZeroRecord<ipc::ServerWireRecord>(),
                                      ipc::ZeroRecord<ipc::ServerWireRecord>()};
  std::int32_t written = 0;
  session.GetServerList(servers, written);
  for (const auto& server : servers) {
    if (ipc::GetText(server.HostName).size() > 128) std::abort();
  }
  return 0;
}

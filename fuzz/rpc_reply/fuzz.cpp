// The service's replies as a client reads them: the input is the stream of
// reply frames that answers a status, a count and a server-list call, read
// through the client stubs over a socket pair.
#include "ipc/command_client.h"
#include "platform/os/unique_fd.h"
#include "platform/rpc/client.h"

#include <sys/socket.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace {

// What fits into the socket's buffer without a reader.
constexpr std::size_t kMaxInput = 32 * 1024;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, ends) != 0) std::abort();
  platform::os::UniqueFd client(ends[0]);
  const platform::os::UniqueFd service(ends[1]);
  const std::size_t length = std::min(size, kMaxInput);
  if (length > 0 && ::send(service.get(), data, length, MSG_NOSIGNAL) != static_cast<ssize_t>(length)) std::abort();
  ::shutdown(service.get(), SHUT_WR);

  ipc::ServiceSession session(std::make_unique<platform::rpc::ClientConnection>(std::move(client)), {1},
                              {std::chrono::milliseconds(1000), std::chrono::milliseconds(1000)});
  auto status = ipc::ZeroRecord<ipc::ServiceStatusRecord>();
  if (session.GetServiceStatus(status).Succeeded() && !ipc::HasEnum16Values(status)) std::abort();
  std::int32_t count = 0;
  session.GetServerCount(count);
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

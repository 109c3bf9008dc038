/*
 * Runs the client's notification endpoint on a thread of its own. Start creates the server and
 * then the thread, and Stop undoes both in reverse; the destructor calls Stop too. Start expects
 * an object that is not serving.
 */
#include "client/app/notify/notify_server.h"

#include "platform/os/thread.h"
#include "platform/os/utf8.h"

#include <unistd.h>

namespace {

constexpr std::size_t kMaxConcurrentCalls = 10;
constexpr mode_t kSocketMode = 0600;

}  // namespace

std::optional<std::wstring> MakeOwnNotifyEndpoint(std::uint32_t session_id) {
  return ipc::ClientNotifyEndpointName(session_id);
}

ClientNotifyServer::~ClientNotifyServer() { Stop(); }

std::error_code ClientNotifyServer::Start(const std::filesystem::path& folder, std::uint32_t session_id,
                                          ipc::ClientNotifyRoutines& routines) {
  const auto name = MakeOwnNotifyEndpoint(session_id);
  if (!name) return {};
  platform::rpc::ServerOptions options;
  options.max_connections = kMaxConcurrentCalls;
  options.socket_mode = kSocketMode;
  // The user id is taken once here and compared with each peer's.
  options.admit = [own = ::getuid()](const platform::rpc::PeerCredentials& peer) {
    return peer.uid == 0 || peer.uid == own;
  };
  std::unique_ptr<platform::rpc::Server> server;
  if (const auto error = platform::rpc::Server::Create(folder / platform::os::Utf8FromWide(*name),
                                                       {ipc::ClientNotifyInterface(routines)}, options, server)) {
    return error;
  }
  server_ = std::move(server);
  // The thread holds a plain pointer, which stays valid because Stop joins it before freeing the
  // server.
  listen_ = platform::os::StartStdThread([server = server_.get()] {
    platform::os::SetCurrentThreadName("RpcListenThread");
    server->Serve();
  });
  return {};
}

void ClientNotifyServer::Stop() {
  if (!server_) return;
  // Listening must end first, or the join would wait on a Serve that does not return.
  server_->StopListening();
  if (listen_.joinable()) listen_.join();
  server_.reset();
}

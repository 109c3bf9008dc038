#pragma once

#include "ipc/notify_interface.h"
#include "platform/rpc/server.h"

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

// MakeOwnNotifyEndpoint: "VeilpathStandaloneEndpoint_<session>" of the
// client's own session; none for a session id too long for it.
std::optional<std::wstring> MakeOwnNotifyEndpoint(std::uint32_t session_id);

// The client's notification server: ClientNotifyInterface at its session's
// endpoint in the user's folder (a 0600 socket), at most 10 calls at once,
// callers refused unless they are root or the user. Its listen thread serves
// until Stop.
class ClientNotifyServer {
 public:
  ClientNotifyServer() = default;
  ~ClientNotifyServer();
  ClientNotifyServer(const ClientNotifyServer&) = delete;
  ClientNotifyServer& operator=(const ClientNotifyServer&) = delete;

  // StartClientNotifyServer; `routines` must outlive the server. A session
  // without an endpoint name starts nothing and is no failure: Serving()
  // then tells the caller to say so.
  std::error_code Start(const std::filesystem::path& folder, std::uint32_t session_id,
                        ipc::ClientNotifyRoutines& routines);
  // StopClientNotifyServer: stops listening and waits for the listen thread,
  // whose calls end within their own bounds. Again: nothing.
  void Stop();

  [[nodiscard]] bool Serving() const { return server_ != nullptr; }
  [[nodiscard]] std::filesystem::path Endpoint() const {
    return server_ ? server_->endpoint() : std::filesystem::path();
  }

 private:
  std::unique_ptr<platform::rpc::Server> server_;
  std::thread listen_;  // RpcListenThread
};

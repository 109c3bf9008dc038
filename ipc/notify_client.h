#pragma once

#include "ipc/call_outcome.h"
#include "ipc/notify_interface.h"
#include "ipc/records.h"
#include "platform/rpc/client.h"

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <span>
#include <string_view>
#include <system_error>

namespace ipc {

// A binding to one client's notification endpoint: the service's stubs of
// ClientNotifyInterface. Every call waits at most `call_timeout` for its
// reply, so a client that hangs never holds the caller longer than that.
class ClientNotifyBinding {
 public:
  static std::error_code Connect(const std::filesystem::path& endpoint, std::chrono::milliseconds connect_timeout,
                                 std::chrono::milliseconds call_timeout, std::unique_ptr<ClientNotifyBinding>& out);
  // To an endpoint of `owner` in a folder of `owner` (ClientConnection::ConnectOwned).
  static std::error_code ConnectOwned(const std::filesystem::path& endpoint, uid_t owner,
                                      std::chrono::milliseconds connect_timeout, std::chrono::milliseconds call_timeout,
                                      std::unique_ptr<ClientNotifyBinding>& out);
  ClientNotifyBinding(std::unique_ptr<platform::rpc::ClientConnection> connection,
                      std::chrono::milliseconds call_timeout);

  // Who listens at the endpoint.
  std::error_code Listener(platform::rpc::PeerCredentials& out) const { return connection_->Peer(out); }
  // Whether it can carry another call (the client has not ended it).
  [[nodiscard]] bool IsOpen() const { return connection_->IsOpen(); }
  // From any thread: a call in progress returns at once, and no other goes out.
  void Cancel() { connection_->Cancel(); }

  CallOutcome NotifyStateNotice(const StateNotice& notice);
  CallOutcome NotifyServiceStopping();
  CallOutcome NotifyServerListChanged();
  CallOutcome NotifyServerPinged(const ServerWireRecord& server);
  CallOutcome NotifyErrorChanged(Enum16 raised_on_init_thread, Enum16 error);
  CallOutcome NotifyStateChanged(Enum16 state);
  CallOutcome NotifyStatusChanged(const ServiceStatusRecord& status);
  CallOutcome NotifyToaster(Enum16 kind, std::wstring_view text);

 private:
  CallOutcome Call(ClientNotify procedure, std::span<const std::uint8_t> payload);

  std::unique_ptr<platform::rpc::ClientConnection> connection_;
  const std::chrono::milliseconds call_timeout_;
};

}  // namespace ipc

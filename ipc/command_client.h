#pragma once

#include "ipc/call_outcome.h"
#include "ipc/command_interface.h"
#include "ipc/records.h"
#include "platform/rpc/client.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <span>
#include <string_view>
#include <system_error>

namespace ipc {

struct SessionLimits {
  std::chrono::milliseconds connect{5000};
  std::chrono::milliseconds call{60000};
};

// A ServiceSessionHandle with the connection it belongs to: the client's
// stubs of ServiceCommandInterface. Calls may come from several threads; they
// go out one after the other. Out parameters are written only when the
// procedure returned the result that carries them.
//
// The service ends a connection that stays idle too long, and the session
// with it; so does a service that stops or a call that fails on the way. The
// next call then connects again and opens a new session before it goes out
// (a call is never sent twice). A session made over a given connection has
// no endpoint to go back to and does not.
class ServiceSession {
 public:
  // Connects to the service's endpoint and opens a session (procedure 0),
  // only when the one who serves it owns the endpoint's folder and socket and
  // nobody else may write that folder; otherwise std::errc::permission_denied
  // and no session. A reconnect passes the same checks.
  static std::error_code Open(const std::filesystem::path& endpoint, const SessionLimits& limits,
                              std::unique_ptr<ServiceSession>& out);
  ServiceSession(std::unique_ptr<platform::rpc::ClientConnection> connection, platform::rpc::ContextToken context,
                 SessionLimits limits, std::filesystem::path endpoint = {});

  // Who serves the session: the process at the other end of its connection
  // (the one it holds now: a reconnect may have replaced it).
  std::error_code Peer(platform::rpc::PeerCredentials& out) const;

  // Procedure 1. The handle is null afterwards, as it is after a failed close:
  // every later call fails, and none connects again.
  std::error_code Close();

  CallOutcome WriteUserSetting(std::wstring_view section, std::wstring_view key, std::wstring_view value);
  CallOutcome SetDesktopShortcut(bool create);
  CallOutcome RequestStatusRefresh();
  CallOutcome ReloadBackendSettings();
  CallOutcome PingServer(const ServerWireRecord& server, Enum16 mode);
  CallOutcome PingServers(std::span<const ServerWireRecord> servers, Enum16 mode);
  CallOutcome ConnectToServer(std::int32_t server_id);
  CallOutcome ConnectToOptimalLocation();
  CallOutcome DisconnectFromServer();
  CallOutcome GetServerCount(std::int32_t& count);
  // Asks for servers.size() records; with 0 they are filled (and the rest
  // zeroed), with 0 and 122 `written` is the list's size. The records arrive
  // in the array itself: after a call that failed on the way or a reply that
  // does not decode, the array is zero.
  CallOutcome GetServerList(std::span<ServerWireRecord> servers, std::int32_t& written);
  CallOutcome GetServiceStatus(ServiceStatusRecord& status);
  CallOutcome RefreshStatusIfIdle();
  CallOutcome RequestOptimalLocationRefresh();

 private:
  CallOutcome Call(ServiceCommand procedure, std::span<const std::uint8_t> payload, std::size_t max_reply,
                   platform::rpc::ReplyMessage& reply);
  // The reply's payload straight into `into` (ClientConnection::CallInto).
  CallOutcome CallInto(ServiceCommand procedure, std::span<const std::uint8_t> payload, std::size_t max_reply,
                       platform::rpc::ReadPieces into, platform::rpc::ReplyMessage& reply);
  CallOutcome CallWithoutParameters(ServiceCommand procedure);
  // A new connection and session when the one held can carry no call.
  std::error_code ReopenLocked();

  const SessionLimits limits_;
  const std::filesystem::path endpoint_;  // empty: no reconnecting
  mutable std::mutex mutex_;
  std::unique_ptr<platform::rpc::ClientConnection> connection_;  // guarded by mutex_
  platform::rpc::ContextToken context_;                          // guarded by mutex_; null once closed
};

}  // namespace ipc

#pragma once

#include "ipc/notify_client.h"
#include "ipc/notify_interface.h"
#include "platform/os/login_sessions.h"
#include "service/engine/core/engine_callbacks.h"

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace Veilpath {

// The base library's identifier of systems on which no user works in session
// 0, so that a notification meant for "no session" goes to session 1. Linux
// gives no user session the id 0 either.
inline constexpr std::uint32_t kOsIdentifierWithoutUserSessionZero = 13;

struct NotifierSettings {
  std::shared_ptr<platform::os::LoginSessions> Sessions = platform::os::SystemLoginSessions();
  // The folder a user's client listens in.
  std::function<std::filesystem::path(uid_t uid)> FolderOf = ipc::ClientNotifyFolder;
  std::uint32_t OsIdentifier = kOsIdentifierWithoutUserSessionZero;
  // Bounds of one notification: a client that does not answer never holds
  // the engine thread that raised the change longer than these.
  std::chrono::milliseconds ConnectTimeout{1000};
  std::chrono::milliseconds CallTimeout{3000};
};

// The service's side of ClientNotifyInterface: each notification binds
// afresh to the client of the session the service considers active, makes
// one bounded call and drops the binding. A notification that cannot be
// delivered is lost, without a retry or a log line. It goes only to a
// listener whose uid owns that session, at a socket of that user (never
// through a link) in a folder of that user that no one else may write.
class ClientNotifier {
 public:
  explicit ClientNotifier(NotifierSettings settings);

  // A workstation (a console seat): the session in the console's foreground,
  // 0 when none. A server: the first active session in the manager's order,
  // 0 when none or when the sessions cannot be listed. Then 0 becomes 1 on
  // systems of identifier 13.
  [[nodiscard]] std::uint32_t GetNotifyTargetSessionId() const;
  // The socket of the target session's client; none when the session has no
  // known owner or its endpoint name does not fit.
  [[nodiscard]] std::optional<std::filesystem::path> MakeClientNotifyEndpoint() const;
  // A binding to the target client after the checks above; none otherwise.
  [[nodiscard]] std::unique_ptr<ipc::ClientNotifyBinding> BindToClientNotify() const;

  void NotifyServiceStopping() const;
  void NotifyServerListChanged() const;
  void NotifyServerPinged(const ServerEntry& server) const;
  void NotifyErrorChanged(bool raised_on_refresh_thread, VpnError error) const;
  void NotifyStateChanged(VpnState state) const;
  void NotifyStatusChanged(const ServiceStatus& status) const;
  void NotifyToaster(ToasterKind kind, const std::wstring& text) const;

 private:
  struct Target {
    std::uint32_t session_id = 0;
    std::optional<uid_t> owner;
  };
  [[nodiscard]] Target FindTarget() const;
  [[nodiscard]] std::optional<std::filesystem::path> EndpointOf(const Target& target) const;
  // Binds, calls `send` once and swallows every failure.
  void Send(const std::function<void(ipc::ClientNotifyBinding& binding)>& send) const;

  const NotifierSettings settings_;
};

// The first active session in the manager's order; 0 when there is none or
// the sessions cannot be listed.
std::uint32_t FindFirstActiveSessionId(platform::os::LoginSessions& sessions);

// The engine's six callback slots filled with the notifier's senders.
EngineCallbacks NotificationCallbacks(std::shared_ptr<const ClientNotifier> notifier);

}  // namespace Veilpath

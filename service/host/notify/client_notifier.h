#pragma once

#include "ipc/notify_client.h"
#include "ipc/notify_interface.h"
#include "platform/os/login_sessions.h"
#include "service/engine/core/engine_callbacks.h"
#include "service/host/notify/target_sender.h"

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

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
  // Each target's queue, and how long its sender waits for more.
  SenderLimits Senders;
};

// The service's side of ClientNotifyInterface. Each notification goes to the
// client of the session the service considers active at that moment, worked
// out when it is raised: it is queued for that target's sender (one thread
// and one kept connection per target, target_sender.h) and the sender makes
// one bounded call. Whoever raised it goes on at once. A notification that
// cannot be delivered is lost, without a retry or a log line; those a client
// does not take in time are dropped beyond the queue's bound, counted and
// logged. It goes only to a listener whose uid owns that session, at a socket
// of that user (never through a link) in a folder of that user that no one
// else may write; a new connection is checked again.
class ClientNotifier {
 public:
  explicit ClientNotifier(NotifierSettings settings);
  // Ends every sender (a call in progress at once); what waits is dropped.
  ~ClientNotifier() = default;
  ClientNotifier(const ClientNotifier&) = delete;
  ClientNotifier& operator=(const ClientNotifier&) = delete;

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

  // Waits, at most one notification's bounds, until it went out after
  // whatever was queued before it: the service stops next.
  void NotifyServiceStopping();
  void NotifyServerListChanged();
  void NotifyServerPinged(const ServerEntry& server);
  void NotifyErrorChanged(bool raised_on_refresh_thread, VpnError error);
  void NotifyStateChanged(VpnState state);
  void NotifyStatusChanged(const ServiceStatus& status);
  void NotifyToaster(ToasterKind kind, const std::wstring& text);

  // Waits at most `bound` until every sender sent (or dropped) what was
  // queued so far; true when they did.
  bool Flush(std::chrono::milliseconds bound);
  // Notifications dropped so far because a client did not take them.
  [[nodiscard]] std::uint64_t Dropped() const;

 private:
  struct Target {
    std::uint32_t session_id = 0;
    std::optional<uid_t> owner;
  };
  [[nodiscard]] Target FindTarget() const;
  [[nodiscard]] std::optional<std::filesystem::path> EndpointOf(const Target& target) const;
  [[nodiscard]] std::unique_ptr<ipc::ClientNotifyBinding> BindTo(const std::filesystem::path& endpoint,
                                                                 uid_t owner) const;
  // Queues for the current target's sender; dropped when there is no target.
  void Post(Notification notification);

  const NotifierSettings settings_;
  mutable std::mutex senders_mutex_;
  // By session and owner; a sender that went idle is let go when another is
  // posted to. Shared: a flush waits for senders without the lock.
  std::map<std::pair<std::uint32_t, uid_t>, std::shared_ptr<TargetSender>> senders_;  // guarded by senders_mutex_
};

// The first active session in the manager's order; 0 when there is none or
// the sessions cannot be listed.
std::uint32_t FindFirstActiveSessionId(platform::os::LoginSessions& sessions);

// The engine's six callback slots filled with the notifier's senders.
EngineCallbacks NotificationCallbacks(std::shared_ptr<ClientNotifier> notifier);

}  // namespace Veilpath

#pragma once

#include "client/app/shared/client_words.h"
#include "ipc/command_client.h"
#include "ipc/records.h"
#include "platform/os/clock.h"
#include "platform/os/event.h"

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <system_error>

// What a guarded wrapper returns when the call itself failed (no session, the
// service gone, a transport failure): every caller reads it as a service that
// cannot be reached and skips its work without a message.
inline constexpr std::uint32_t ServiceUnreachable = 0x7FFF0011;

// Opens a session with the service (procedure 0 at its endpoint).
using SessionOpener = std::function<std::error_code(std::unique_ptr<ipc::ServiceSession>& out)>;

// The client's link with the service: the session slot TunnelHostClient, the
// session's opening and closing, and one guarded wrapper per procedure the
// client calls. A call in flight keeps the session it started on, even when
// the slot is cleared meanwhile. Any thread.
class ServiceLink {
 public:
  ServiceLink(ClientWords& words, SessionOpener opener, platform::os::Clock& clock);

  // ConnectServiceRpc: nothing to do while an open session serves (0). Else
  // up to 10 tries, 1 s apart, to open one, a next try only before
  // `deadline` (on the link's clock) when there is one: a bind is bounded as
  // a whole. A wait ends early when `stop` is set. 0 with a session, 5 when
  // the endpoint or its peer fails the check or the service refuses this
  // user (no retry), else 574.
  std::uint32_t ConnectServiceRpc(const std::shared_ptr<platform::os::Event>& stop,
                                  std::optional<platform::os::Milliseconds> deadline = std::nullopt);
  // CloseServiceRpc: 0, or 574 when the close call failed; the slot is empty
  // afterwards either way.
  std::uint32_t CloseServiceRpc();

  [[nodiscard]] bool HasSession() const;
  // A call found the session's connection gone: the session serves no more,
  // and every wrapper returns ServiceUnreachable at once until a new one opens.
  [[nodiscard]] bool SessionLost() const { return lost_.load(); }
  // The process that served the session when it was opened; 0 without one.
  [[nodiscard]] pid_t SessionPeerPid() const { return peer_pid_.load(); }

  // The guarded wrappers: the procedure's result, or ServiceUnreachable.
  std::uint32_t SvcWriteUserSetting(std::wstring_view section, std::wstring_view key, std::wstring_view value);
  std::uint32_t SvcSetDesktopShortcut(bool create);
  std::uint32_t SvcConnectToServer(std::int32_t server_id);
  std::uint32_t SvcDisconnectFromServer();
  std::uint32_t SvcGetServerCount(std::int32_t& count);
  std::uint32_t SvcGetServerList(std::span<ipc::ServerWireRecord> servers, std::int32_t& written);
  std::uint32_t SvcGetServiceStatus(ipc::ServiceStatusRecord& status);
  std::uint32_t SvcRequestOptimalLocationRefresh();

 private:
  std::uint32_t SvcOpenSession(std::shared_ptr<ipc::ServiceSession>& out);
  std::uint32_t SvcCloseSession(ipc::ServiceSession& session);
  std::uint32_t Guarded(const std::function<ipc::CallOutcome(ipc::ServiceSession& session)>& call);
  void NoteFailure(const std::error_code& error);

  ClientWords& words_;
  const SessionOpener opener_;
  platform::os::Clock& clock_;
  std::atomic<std::shared_ptr<ipc::ServiceSession>> TunnelHostClient;
  std::atomic<bool> lost_{false};
  std::atomic<pid_t> peer_pid_{0};
};

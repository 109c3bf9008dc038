#include "client/app/link/service_link.h"

#include "client/app/shared/client_messages.h"
#include "kzr/base/win32_error.h"
#include "platform/os/wait.h"
#include "platform/rpc/fault.h"

#include <utility>

namespace {

constexpr int kOpenTries = 10;
constexpr platform::os::Milliseconds kOpenRetryWait{1000};
constexpr std::uint32_t kErrorUnhandledException = 574;

// A failure after which the session's connection carries no call: the
// transport's (the service gone, the connection closed or timed out), or a
// fault saying the service no longer knows the session.
bool EndsTheSession(const std::error_code& error) {
  if (error.category() != platform::rpc::RpcCategory()) return true;
  const auto fault = static_cast<platform::rpc::Fault>(error.value());
  return fault == platform::rpc::Fault::kContextMismatch || fault == platform::rpc::Fault::kNullContext;
}

// The service's answer, or the endpoint's check, that this user may not bind:
// trying again changes nothing.
bool Refused(const std::error_code& error) {
  return error == std::errc::permission_denied || error == platform::rpc::Fault::kAccessDenied;
}

}  // namespace

ServiceLink::ServiceLink(ClientWords& words, SessionOpener opener, platform::os::Clock& clock)
    : words_(words), opener_(std::move(opener)), clock_(clock) {}

bool ServiceLink::HasSession() const { return TunnelHostClient.load() != nullptr; }

std::uint32_t ServiceLink::SvcOpenSession(std::shared_ptr<ipc::ServiceSession>& out) {
  std::unique_ptr<ipc::ServiceSession> session;
  const auto error = opener_(session);
  if (Refused(error)) return kzr::win32::kAccessDenied;
  if (error || !session) return ServiceUnreachable;
  out = std::move(session);
  return 0;
}

std::uint32_t ServiceLink::SvcCloseSession(ipc::ServiceSession& session) {
  return session.Close() ? ServiceUnreachable : 0;
}

std::uint32_t ServiceLink::ConnectServiceRpc(const std::shared_ptr<platform::os::Event>& stop,
                                             std::optional<platform::os::Milliseconds> deadline) {
  if (HasSession() && !SessionLost()) return 0;
  if (HasSession()) CloseServiceRpc();
  for (int attempt = 0; attempt < kOpenTries; ++attempt) {
    std::shared_ptr<ipc::ServiceSession> session;
    const std::uint32_t opened = SvcOpenSession(session);
    if (opened == 0) {
      platform::rpc::PeerCredentials peer;
      peer_pid_ = session->Peer(peer) ? 0 : peer.pid;
      lost_ = false;
      TunnelHostClient.store(std::move(session));
      return 0;
    }
    if (opened == kzr::win32::kAccessDenied) return kzr::win32::kAccessDenied;
    if (attempt + 1 == kOpenTries || (deadline && clock_.Now() + kOpenRetryWait >= *deadline)) break;
    if (platform::os::WaitOne(stop, kOpenRetryWait, clock_).signalled()) break;
  }
  return kErrorUnhandledException;
}

std::uint32_t ServiceLink::CloseServiceRpc() {
  const auto session = TunnelHostClient.exchange(nullptr);
  peer_pid_ = 0;
  if (!session) return 0;
  return SvcCloseSession(*session) == 0 ? 0 : kErrorUnhandledException;
}

void ServiceLink::NoteFailure(const std::error_code& error) {
  if (!EndsTheSession(error) || lost_.exchange(true)) return;
  // Told once per session, as the service's stopping notice tells it: the
  // tray starts the watcher, which binds again.
  if (words_.ServiceLinkState.load() == kLinked) {
    platform::ui::PostMessage(words_.TrayWindowHandle.load(), WM_KW_SERVICE_LINK, 1, kServiceGone);
  }
}

std::uint32_t ServiceLink::Guarded(const std::function<ipc::CallOutcome(ipc::ServiceSession& session)>& call) {
  const auto session = TunnelHostClient.load();
  // Once a call found the session gone, the calls after it fail at once until
  // the watcher binds again: a mute service costs one bounded call, not one
  // for each call a user action makes.
  if (!session || lost_.load()) return ServiceUnreachable;
  const ipc::CallOutcome outcome = call(*session);
  if (outcome.Returned()) return outcome.result;
  NoteFailure(outcome.error);
  return ServiceUnreachable;
}

std::uint32_t ServiceLink::SvcWriteUserSetting(std::wstring_view section, std::wstring_view key,
                                               std::wstring_view value) {
  return Guarded([&](ipc::ServiceSession& session) { return session.WriteUserSetting(section, key, value); });
}

std::uint32_t ServiceLink::SvcSetDesktopShortcut(bool create) {
  return Guarded([&](ipc::ServiceSession& session) { return session.SetDesktopShortcut(create); });
}

std::uint32_t ServiceLink::SvcConnectToServer(std::int32_t server_id) {
  return Guarded([&](ipc::ServiceSession& session) { return session.ConnectToServer(server_id); });
}

std::uint32_t ServiceLink::SvcDisconnectFromServer() {
  return Guarded([](ipc::ServiceSession& session) { return session.DisconnectFromServer(); });
}

std::uint32_t ServiceLink::SvcGetServerCount(std::int32_t& count) {
  return Guarded([&](ipc::ServiceSession& session) { return session.GetServerCount(count); });
}

std::uint32_t ServiceLink::SvcGetServerList(std::span<ipc::ServerWireRecord> servers, std::int32_t& written) {
  return Guarded([&](ipc::ServiceSession& session) { return session.GetServerList(servers, written); });
}

std::uint32_t ServiceLink::SvcGetServiceStatus(ipc::ServiceStatusRecord& status) {
  return Guarded([&](ipc::ServiceSession& session) { return session.GetServiceStatus(status); });
}

std::uint32_t ServiceLink::SvcRequestOptimalLocationRefresh() {
  return Guarded([](ipc::ServiceSession& session) { return session.RequestOptimalLocationRefresh(); });
}

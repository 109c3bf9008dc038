#include "service/host/notify/client_notifier.h"

#include "service/host/command/wire_conversion.h"

#include <utility>
#include <vector>

namespace Veilpath {
namespace {

std::optional<platform::os::LoginSession> FindFirstActiveSession(platform::os::LoginSessions& sessions) {
  std::vector<platform::os::LoginSession> listed;
  if (sessions.ListSessions(listed)) return std::nullopt;
  for (const auto& session : listed) {
    if (session.active) return session;
  }
  return std::nullopt;
}

std::optional<uid_t> OwnerOf(platform::os::LoginSessions& sessions, std::uint32_t session_id) {
  std::vector<platform::os::LoginSession> listed;
  if (sessions.ListSessions(listed)) return std::nullopt;
  for (const auto& session : listed) {
    if (session.id == session_id) return session.uid;
  }
  return std::nullopt;
}

}  // namespace

ClientNotifier::ClientNotifier(NotifierSettings settings) : settings_(std::move(settings)) {}

ClientNotifier::Target ClientNotifier::FindTarget() const {
  Target target;
  auto& sessions = *settings_.Sessions;
  if (sessions.HasConsoleSeat()) {
    if (const auto console = sessions.ActiveConsoleSession()) target = {console->id, console->uid};
  } else if (const auto first = FindFirstActiveSession(sessions)) {
    target = {first->id, first->uid};
  }
  if (target.session_id == 0 && settings_.OsIdentifier == kOsIdentifierWithoutUserSessionZero) {
    target = {1, OwnerOf(sessions, 1)};
  }
  return target;
}

std::uint32_t ClientNotifier::GetNotifyTargetSessionId() const { return FindTarget().session_id; }

std::optional<std::filesystem::path> ClientNotifier::EndpointOf(const Target& target) const {
  const auto name = ipc::ClientNotifyEndpointName(target.session_id);
  if (!name || !target.owner) return std::nullopt;
  return settings_.FolderOf(*target.owner) / *name;
}

std::optional<std::filesystem::path> ClientNotifier::MakeClientNotifyEndpoint() const {
  return EndpointOf(FindTarget());
}

std::unique_ptr<ipc::ClientNotifyBinding> ClientNotifier::BindToClientNotify() const {
  const Target target = FindTarget();
  const auto endpoint = EndpointOf(target);
  if (!endpoint) return nullptr;
  // A link or someone else's socket planted there is never connected to.
  std::unique_ptr<ipc::ClientNotifyBinding> binding;
  if (ipc::ClientNotifyBinding::ConnectOwned(*endpoint, *target.owner, settings_.ConnectTimeout, settings_.CallTimeout,
                                             binding)) {
    return nullptr;
  }
  platform::rpc::PeerCredentials listener;
  if (binding->Listener(listener) || listener.uid != *target.owner) return nullptr;
  return binding;
}

void ClientNotifier::Send(const std::function<void(ipc::ClientNotifyBinding& binding)>& send) const {
  try {
    if (const auto binding = BindToClientNotify()) send(*binding);
  } catch (...) {
    // The thread that raised the change goes on whatever happened here.
  }
}

void ClientNotifier::NotifyServiceStopping() const {
  Send([](ipc::ClientNotifyBinding& binding) { binding.NotifyServiceStopping(); });
}

void ClientNotifier::NotifyServerListChanged() const {
  Send([](ipc::ClientNotifyBinding& binding) { binding.NotifyServerListChanged(); });
}

void ClientNotifier::NotifyServerPinged(const ServerEntry& server) const {
  Send([&](ipc::ClientNotifyBinding& binding) { binding.NotifyServerPinged(ToWire(server)); });
}

void ClientNotifier::NotifyErrorChanged(bool raised_on_refresh_thread, VpnError error) const {
  Send([&](ipc::ClientNotifyBinding& binding) {
    binding.NotifyErrorChanged(raised_on_refresh_thread ? 1 : 0, static_cast<ipc::Enum16>(error));
  });
}

void ClientNotifier::NotifyStateChanged(VpnState state) const {
  Send([&](ipc::ClientNotifyBinding& binding) { binding.NotifyStateChanged(static_cast<ipc::Enum16>(state)); });
}

void ClientNotifier::NotifyStatusChanged(const ServiceStatus& status) const {
  Send([&](ipc::ClientNotifyBinding& binding) { binding.NotifyStatusChanged(BuildServiceStatusRecord(status)); });
}

void ClientNotifier::NotifyToaster(ToasterKind kind, const std::wstring& text) const {
  Send([&](ipc::ClientNotifyBinding& binding) { binding.NotifyToaster(static_cast<ipc::Enum16>(kind), text); });
}

std::uint32_t FindFirstActiveSessionId(platform::os::LoginSessions& sessions) {
  const auto first = FindFirstActiveSession(sessions);
  return first ? first->id : 0;
}

EngineCallbacks NotificationCallbacks(std::shared_ptr<const ClientNotifier> notifier) {
  EngineCallbacks callbacks;
  callbacks.ServerListChanged = [notifier] { notifier->NotifyServerListChanged(); };
  callbacks.ServerPinged = [notifier](const ServerEntry& server) { notifier->NotifyServerPinged(server); };
  callbacks.StatusChanged = [notifier](const ServiceStatus& status) { notifier->NotifyStatusChanged(status); };
  callbacks.ErrorChanged = [notifier](bool on_refresh_thread, VpnError error) {
    notifier->NotifyErrorChanged(on_refresh_thread, error);
  };
  callbacks.StateChanged = [notifier](VpnState state) { notifier->NotifyStateChanged(state); };
  callbacks.ToasterRequested = [notifier](ToasterKind kind, const std::wstring& text) {
    notifier->NotifyToaster(kind, text);
  };
  return callbacks;
}

}  // namespace Veilpath

/*
 * Carries events of the engine and the host to the client of the login session that counts as
 * active. The Notify methods pack their arguments into a closure for Post, which works out the
 * target, finds or makes the sender for that session and owner, and queues the closure there. The
 * sender's thread later connects through BindTo, which checks who listens, and runs the closure on
 * that connection. The map of senders is shared between threads, so Post, Flush and Dropped take
 * senders_mutex_ before they touch it.
 */
#include "service/host/notify/client_notifier.h"

#include "service/host/command/wire_conversion.h"

#include <algorithm>
#include <chrono>
#include <utility>
#include <vector>

namespace Veilpath {
namespace {

std::optional<platform::os::LoginSession> FindFirstActiveSession(platform::os::LoginSessions& sessions) {
  std::vector<platform::os::LoginSession> listed;
  // A result that converts to true means the sessions could not be listed; that counts as finding
  // none.
  if (sessions.ListSessions(listed)) return std::nullopt;
  for (const auto& session : listed) {
    if (session.active) return session;
  }
  return std::nullopt;
}

// None when the session is not listed or the listing fails. The target then has no owner, and
// EndpointOf gives no path for it.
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
    // With a console seat the session list is not consulted: if no session is in the foreground,
    // the target stays 0.
    if (const auto console = sessions.ActiveConsoleSession()) target = {console->id, console->uid};
  } else if (const auto first = FindFirstActiveSession(sessions)) {
    target = {first->id, first->uid};
  }
  // With identifier 13 and no session found, the target becomes session 1 with whoever owns it. If
  // session 1 is not listed either, the id is still 1 but the owner is empty, so nothing is sent.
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
  // Path and owner come from one lookup, so a session switch in between cannot mix two users. A
  // path exists only when the owner is known, which makes the dereference below valid.
  const Target target = FindTarget();
  const auto endpoint = EndpointOf(target);
  return endpoint ? BindTo(*endpoint, *target.owner) : nullptr;
}

std::unique_ptr<ipc::ClientNotifyBinding> ClientNotifier::BindTo(const std::filesystem::path& endpoint,
                                                                 uid_t owner) const {
  // A link or someone else's socket planted there is never connected to.
  std::unique_ptr<ipc::ClientNotifyBinding> binding;
  if (ipc::ClientNotifyBinding::ConnectOwned(endpoint, owner, settings_.ConnectTimeout, settings_.CallTimeout,
                                             binding)) {
    return nullptr;
  }
  // Asks the connection itself who listens; a failed query counts as a mismatch.
  platform::rpc::PeerCredentials listener;
  if (binding->Listener(listener) || listener.uid != owner) return nullptr;
  return binding;
}

void ClientNotifier::Post(Notification notification) {
  // Looked up before the lock is taken, so a slow session query does not hold up other threads'
  // posts.
  const Target target = FindTarget();
  auto endpoint = EndpointOf(target);
  if (!endpoint) return;
  // The owner is part of the key because a session id alone does not identify a user: (3, 1000)
  // and (3, 1001) get separate senders, each with its own endpoint.
  const std::pair key{target.session_id, *target.owner};
  const std::lock_guard lock(senders_mutex_);
  // Senders of earlier targets go once they have nothing left to do.
  std::erase_if(senders_, [&](const auto& entry) { return entry.first != key && entry.second->Idle(); });
  // A new key starts with a null pointer, filled below under the same lock, so two posts cannot
  // make two senders for one target.
  auto& sender = senders_[key];
  if (!sender) {
    const uid_t owner = key.second;
    sender = std::make_shared<TargetSender>(
        L"session " + std::to_wstring(key.first),
        [this, endpoint = std::move(*endpoint), owner] { return BindTo(endpoint, owner); }, settings_.Senders);
  }
  // Still under the lock: otherwise a post for another target could erase this sender while it is
  // idle, before the notification is in its queue.
  sender->Post(std::move(notification));
}

bool ClientNotifier::Flush(std::chrono::milliseconds bound) {
  // One deadline covers all senders together. With a bound of 4000 ms, if the first sender takes
  // 1500 ms, the second gets about 2500 ms.
  const auto deadline = std::chrono::steady_clock::now() + bound;
  std::vector<std::shared_ptr<TargetSender>> senders;
  {
    // Posts go on while this waits.
    const std::lock_guard lock(senders_mutex_);
    for (const auto& entry : senders_) senders.push_back(entry.second);
  }
  bool flushed = true;
  for (const auto& sender : senders) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // Past the deadline the time left is raised to 0, so the sender is only asked whether it has
    // finished. Flush stands before the && so that it runs even after an earlier sender failed.
    flushed = sender->Flush(std::max(left, std::chrono::milliseconds(0))) && flushed;
  }
  return flushed;
}

std::uint64_t ClientNotifier::Dropped() const {
  const std::lock_guard lock(senders_mutex_);
  std::uint64_t dropped = 0;
  for (const auto& [key, sender] : senders_) dropped += sender->Dropped();
  return dropped;
}

void ClientNotifier::NotifyServiceStopping() {
  Post([](ipc::ClientNotifyBinding& binding) { return binding.NotifyServiceStopping(); });
  // With the default settings this waits at most 1000 + 3000 = 4000 ms. The result is ignored,
  // since the stop goes on whether or not the client was told.
  Flush(settings_.ConnectTimeout + settings_.CallTimeout);
}

void ClientNotifier::NotifyServerListChanged() {
  Post([](ipc::ClientNotifyBinding& binding) { return binding.NotifyServerListChanged(); });
}

void ClientNotifier::NotifyServerPinged(const ServerEntry& server) {
  // The record is made now, on the raising thread, because the reference need not outlive this
  // call while the closure waits in a queue.
  Post([record = ToWire(server)](ipc::ClientNotifyBinding& binding) { return binding.NotifyServerPinged(record); });
}

void ClientNotifier::NotifyErrorChanged(bool raised_on_refresh_thread, VpnError error) {
  Post([raised_on_refresh_thread, error](ipc::ClientNotifyBinding& binding) {
    return binding.NotifyErrorChanged(raised_on_refresh_thread ? 1 : 0, static_cast<ipc::Enum16>(error));
  });
}

void ClientNotifier::NotifyStateChanged(VpnState state) {
  Post([state](ipc::ClientNotifyBinding& binding) {
    return binding.NotifyStateChanged(static_cast<ipc::Enum16>(state));
  });
}

void ClientNotifier::NotifyStatusChanged(const ServiceStatus& status) {
  // The record is made on the sender's thread; the copy shares the list.
  Post([status](ipc::ClientNotifyBinding& binding) {
    return binding.NotifyStatusChanged(BuildServiceStatusRecord(status));
  });
}

void ClientNotifier::NotifyToaster(ToasterKind kind, const std::wstring& text) {
  Post([kind, text](ipc::ClientNotifyBinding& binding) {
    return binding.NotifyToaster(static_cast<ipc::Enum16>(kind), text);
  });
}

std::uint32_t FindFirstActiveSessionId(platform::os::LoginSessions& sessions) {
  const auto first = FindFirstActiveSession(sessions);
  return first ? first->id : 0;
}

// Each closure holds a share of the notifier, which therefore lives at least as long as the
// callbacks the engine keeps.
EngineCallbacks NotificationCallbacks(std::shared_ptr<ClientNotifier> notifier) {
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

/*
 * Turns a requested server id into one running connection attempt. BeginConnectToServer picks an
 * entry of the server list, and StartAttempt takes the single connection slot and starts the
 * thread that runs ThreadConnection. RetryConnection goes through StartAttempt too, with the kind
 * of the attempt before it, so new requests and retries obey the same slot check under
 * slot_mutex_.
 */
#include "kzr/base/win32_error.h"
#include "service/engine/common/log_line.h"
#include "service/engine/common/vpn_exception.h"
#include "service/engine/connection/openvpn_stack_provider.h"
#include "service/engine/core/veilpath_engine.h"

#include <algorithm>
#include <utility>

namespace Veilpath {

bool OpenVpnStackProvider::BeginConnectToServer(std::int32_t server_id) {
  const ServiceStatus status = engine_.GetStatus();
  if (status.Servers.empty()) {
    LogText(L"list of servers is empty");
    return false;
  }
  const ServerEntry& optimal = status.Servers.front();
  // Through the resolved optimal location: the listed server behind it.
  const bool via_optimal =
      server_id == 0 && optimal.HostName != config_->LoadBalancedGatewayHost && optimal.Expiry >= engine_.Now();
  // With id 0 and a front entry resolved to host A, this finds the entry for host A whose own Id
  // is not 0. Once the front entry has expired, or while it still carries the gateway host, id 0
  // finds the entry whose Id is 0.
  const auto chosen = std::find_if(status.Servers.begin(), status.Servers.end(), [&](const ServerEntry& entry) {
    return via_optimal ? entry.HostName == optimal.HostName && entry.Id != 0 : entry.Id == server_id;
  });
  if (chosen == status.Servers.end()) {
    engine_.SetError(VpnError::ErrorUnknownServer, true);
    LogText(L"server wasn't found in server list");
    return false;
  }
  LogText(via_optimal ? optimal.Name + L" -> " + chosen->Name : chosen->Name);
  const VpnConnectKind kind = server_id != 0 ? VpnConnectKind::ConnectExplicitId
                              : via_optimal  ? VpnConnectKind::ConnectOptimalEntry
                                             : VpnConnectKind::ConnectBackendChoice;
  return StartAttempt(*chosen, kind, true) == AttemptStart::kStarted;
}

OpenVpnStackProvider::AttemptStart OpenVpnStackProvider::StartAttempt(const ServerEntry& server, VpnConnectKind kind,
                                                                      bool fresh) {
  auto engine = HoldEngine();
  if (!engine) return AttemptStart::kFailed;
  // Lock order: SlotMutex, then StatusMutex.
  const std::lock_guard lock(slot_mutex_);
  if (connection_thread_) {
    LogText(L"multiple connections at the same time");
    return AttemptStart::kSlotTaken;
  }
  // Only a new request clears an earlier stop. A retry keeps it, so a disconnect that arrives
  // between the two attempts still ends the second one at its first ThrowWhenStopped.
  if (fresh) attempt_stop_requested_.store(false);
  engine_.ChangeStatus(
      [kind](ServiceStatus& status) {
        status.ConnectKind = kind;
        return false;
      },
      false);
  auto thread = platform::os::Thread::Start(
      [this, engine = std::move(engine), server] { return ThreadConnection(server); }, {.name = "ThreadConnection"});
  if (!thread) {
    // Never thrown: constructing it is what writes the log line.
    const VpnException failure(static_cast<std::int32_t>(kzr::win32::GetLastError()), L"CreateThread returned error: ");
    return AttemptStart::kFailed;
  }
  // Stored under the lock that guards the slot; for a retry, EndConnection reads the server back
  // and RetryConnection the kind, each under the same lock.
  connection_thread_ = std::move(thread);
  attempt_server_ = server;
  attempt_kind_ = kind;
  return AttemptStart::kStarted;
}

void OpenVpnStackProvider::RetryConnection(const ServerEntry& server) {
  VpnConnectKind kind = VpnConnectKind::ConnectNone;
  {
    const std::lock_guard lock(slot_mutex_);
    kind = attempt_kind_;
  }
  SetAutoConnectMark(1);
  // The server the user chose, not whatever PreferredServer names now.
  const AttemptStart start = StartAttempt(server, kind, false);
  if (start != AttemptStart::kFailed) return;  // a running attempt owns the state
  // Nothing will run: the connection ends here instead of staying in its state.
  retry_with_dynamic_method_.store(false);
  engine_.SetState(VpnState::StateDisconnecting);
  engine_.OnConnectionEnded(false);
}

}  // namespace Veilpath

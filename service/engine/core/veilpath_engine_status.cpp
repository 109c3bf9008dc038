/*
 * Keeps the engine's status record and reports its changes. ChangeStatus, SetState and
 * UpdateStatus go through Apply, which edits the record under StatusMutex and works out what
 * changed, and then through Report, which logs and raises callbacks after Apply has released its
 * lock. SetError, SetServerList, SetDnsServers and StorePingResult write their fields directly and
 * follow reporting rules of their own. Since the mutex is recursive, a caller that already holds
 * it still holds it during the callbacks.
 */
#include "service/engine/common/log_line.h"
#include "service/engine/common/vpn_exception.h"
#include "service/engine/core/veilpath_engine.h"

#include <algorithm>
#include <cstddef>
#include <utility>

namespace Veilpath {
namespace {

// In these states an error no longer applies.
bool IsSettled(VpnState state) { return state == VpnState::StateReady || state == VpnState::StateConnected; }

}  // namespace

ServiceStatus VeilpathEngine::GetStatus() const {
  const std::lock_guard lock(status_mutex_);
  return status_;
}

VpnState VeilpathEngine::State() const {
  const std::lock_guard lock(status_mutex_);
  return status_.State;
}

std::optional<VeilpathEngine::StatusTransition> VeilpathEngine::Apply(const StatusChange& change,
                                                                      ServiceStatus* changed) {
  const std::lock_guard lock(status_mutex_);
  const VpnState state_before = status_.State;
  const VpnError error_before = status_.Error;
  // What the change wrote before returning false stays in the record; it is just not reported.
  if (!change(status_)) return std::nullopt;
  // Done before the comparison below, so a settled state never raises an error: going from
  // StateError to StateReady gives state_changed true and error_raised false.
  if (IsSettled(status_.State)) status_.Error = VpnError::ErrorNone;
  if (changed != nullptr) *changed = status_;
  return StatusTransition{
      .state_changed = status_.State != state_before,
      .state = status_.State,
      .error_raised = status_.Error != error_before && status_.Error != VpnError::ErrorNone,
      .error = status_.Error,
  };
}

void VeilpathEngine::Report(const StatusTransition& transition, bool notify, const ServiceStatus& reported) const {
  if (transition.state_changed) {
    LogText(LogName(transition.state));
    if (notify) callbacks_.RaiseStateChanged(transition.state);
  }
  if (transition.error_raised) {
    LogText(LogName(transition.error));
    if (notify) callbacks_.RaiseErrorChanged(OnRefreshThread(), transition.error);
  }
  if (notify) callbacks_.RaiseStatusChanged(reported);
}

bool VeilpathEngine::ChangeStatus(const StatusChange& change, bool notify) {
  ServiceStatus changed;
  // The record is copied only for callbacks; without `notify`, Report does not read `changed`.
  const auto transition = Apply(change, notify ? &changed : nullptr);
  if (!transition) return false;
  Report(*transition, notify, changed);
  return true;
}

void VeilpathEngine::UpdateStatus(const ServiceStatus& record, bool notify) {
  const auto transition = Apply(
      [&record](ServiceStatus& status) {
        status = record;
        return true;
      },
      nullptr);
  // The change returns true every time, so the transition is always there to dereference.
  Report(*transition, notify, record);
}

bool VeilpathEngine::SetState(VpnState state) {
  return ChangeStatus(
      [state](ServiceStatus& status) {
        if (status.State == state) return false;
        status.State = state;
        return true;
      },
      true);
}

// Does not go through Apply, so an error set in a settled state stays until the next reported
// change. Clearing the error is silent, and StatusChanged comes before ErrorChanged here, the
// reverse of Report.
void VeilpathEngine::SetError(VpnError error, bool notify) {
  ServiceStatus changed;
  {
    const std::lock_guard lock(status_mutex_);
    if (status_.Error == error) return;
    status_.Error = error;
    if (error == VpnError::ErrorNone) return;
    if (notify) changed = status_;
  }
  LogText(LogName(error));
  if (!notify) return;
  callbacks_.RaiseStatusChanged(changed);
  callbacks_.RaiseErrorChanged(OnRefreshThread(), error);
}

void VeilpathEngine::SetServerList(ServerList servers) {
  SharedServerList replaced(std::move(servers));
  {
    const std::lock_guard lock(status_mutex_);
    std::swap(status_.Servers, replaced);
  }
  // The old entries are freed here, after the lock was released, unless a
  // status copy still holds them.
  replaced = {};
  callbacks_.RaiseServerListChanged();
}

void VeilpathEngine::SetDnsServers(const std::string& dns_servers) {
  if (dns_servers.empty()) return;
  const std::lock_guard lock(status_mutex_);
  status_.DnsServers = dns_servers;
}

void VeilpathEngine::StorePingResult(const ServerEntry& server, std::int32_t ms) {
  const auto now = Now();
  // The list is copied outside the lock; when it was replaced meanwhile, the
  // result goes into the list that replaced it.
  for (;;) {
    SharedServerList listed;
    {
      const std::lock_guard lock(status_mutex_);
      listed = status_.Servers;
    }
    const auto found = std::find_if(listed.begin(), listed.end(),
                                    [&](const ServerEntry& entry) { return entry.HostName == server.HostName; });
    if (found == listed.end()) throw VpnException(0, L"pinged server is not in server list");
    // Tested after the lookup, so a result of 0 stores nothing but an unlisted server still
    // throws.
    if (ms == 0) return;
    const auto index = static_cast<std::size_t>(found - listed.begin());
    SharedServerList changed = listed.With([&](ServerList& entries) {
      entries[index].PingMs = ms;
      // A result of 42 is stored with the current time, while -1 is stored with time 0.
      entries[index].LastPingTime = ms != -1 ? now : 0;
    });
    const std::lock_guard lock(status_mutex_);
    // Another ping result stored meanwhile also replaces the list. Starting over from the newer
    // list keeps both results, where storing this copy would drop the other one.
    if (!status_.Servers.SharesWith(listed)) continue;
    status_.Servers = std::move(changed);
    return;
  }
}

void VeilpathEngine::RaiseToaster(ToasterKind kind, const std::wstring& text) {
  const auto name = LogName(kind);
  if (!name.empty()) LogText(name);
  callbacks_.RaiseToasterRequested(kind, text);
}

}  // namespace Veilpath

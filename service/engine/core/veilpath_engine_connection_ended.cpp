/*
 * Cleans up after a connection ended, in two steps: one change of the status record under
 * StatusMutex, then, when that change reports an end, the DNS restore, the toaster, the events and
 * the resets on the connection object. A record already in StateReady stops after the first step,
 * which then only stamps the time.
 */
#include "service/engine/common/log_line.h"
#include "service/engine/core/veilpath_engine.h"

namespace Veilpath {

void VeilpathEngine::OnConnectionEnded(bool raise_toaster) {
  const bool retry_with_dynamic_method = connection_ && connection_->RetryWithDynamicMethod();
  const auto now = Now();
  // One step under StatusMutex: a change another thread makes meanwhile is
  // neither lost nor overwritten by a stale copy.
  const bool ended = ChangeStatus(
      [&](ServiceStatus& status) {
        status.StatusTimeStamp = now;
        if (status.State == VpnState::StateReady) return false;
        // A StateError record keeps its state and error, and a pending retry keeps the state too,
        // but the fields below are cleared either way.
        if (status.State != VpnState::StateError && !retry_with_dynamic_method) {
          status.State = VpnState::StateReady;
          status.Error = VpnError::ErrorNone;
        }
        status.StatusTimeStamp = 0;
        status.ConnectedAddress.clear();
        status.CurrentServer = ServerEntry{};
        status.ConnectionMethod = VpnConnectionMethod::MethodNone;
        status.ConnectKind = VpnConnectKind::ConnectNone;
        SetReconnectPending(false);
        return true;
      },
      true);
  if (!ended) return;

  if (connection_) connection_->RestoreSavedDnsPolicy();
  if (raise_toaster) RaiseToaster(ToasterKind::ToasterNotifyAutoDisconnected, LastUnsecuredSsid());
  LogSeparator();
  events_.CloseQuorvVpnShutdownEvent();
  events_.ConnectedEvent()->Set();
  if (connection_) {
    connection_->ReleaseConnectionSlot();
    connection_->SetAutoConnectMark(0);
    connection_->SetStopReason(StopReason::kNone);
  }
}

}  // namespace Veilpath

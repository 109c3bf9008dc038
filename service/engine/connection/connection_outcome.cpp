/*
 * Carries out what OpenVPN's output lines ask for and winds the connection up when that output
 * ends. The output actions forward to the connection object, whose OnTunnelUp and OnReconnecting
 * move the engine between connecting and connected. EndConnection takes the outcome code, sees the
 * process ended, has DecideError set the error, and then either finishes or starts a retry with
 * the dynamic method. The process and the info thread are replaced under handles_mutex_, while the
 * retry flag, the stop reason and the tunnel mark are single values stored and loaded on their
 * own.
 */
#include "kzr/base/win32_error.h"
#include "platform/os/wait.h"
#include "service/engine/backend/failure.h"
#include "service/engine/common/log_line.h"
#include "service/engine/common/service_log.h"
#include "service/engine/common/vpn_exception.h"
#include "service/engine/connection/connection_codes.h"
#include "service/engine/connection/connection_output_actions.h"
#include "service/engine/connection/openvpn_stack_provider.h"
#include "service/engine/core/environment.h"
#include "service/engine/core/result_codes.h"
#include "service/engine/core/veilpath_engine.h"

#include <chrono>

namespace Veilpath {
namespace {

using platform::os::Milliseconds;

constexpr Milliseconds kInfoRetryWait{5000};
// The wait follows each failed try, the last one included, so three failures take about 15 seconds
// on top of the calls themselves.
constexpr int kInfoTries = 3;
constexpr std::int32_t kWaitFailed = -1;

}  // namespace

// --- what OpenVPN's lines do ---

void ConnectionOutputActions::LogOpenVpnLine(std::wstring_view line) { WriteLog(true, line, true, true); }

void LogOnlyOutputActions::LogOpenVpnLine(std::wstring_view line) { WriteLog(true, line, true, true); }

void ConnectionOutputActions::RecordFailure(std::uint32_t code, bool now) { connection_.RecordFailure(code, now); }

bool ConnectionOutputActions::ReconnectPending() const { return connection_.engine_.ReconnectPending(); }

void ConnectionOutputActions::SetReconnectPending(bool pending) { connection_.engine_.SetReconnectPending(pending); }

// An installed driver without an adapter is removed and installed again, and the results are
// ignored because the error is already set. A driver in another state is left alone here; the next
// ThreadConnection installs it.
void ConnectionOutputActions::OnNoTapAdapter() {
  const ConnectionSteps& steps = connection_.steps_;
  connection_.engine_.SetError(VpnError::ErrorDriverInstallFailed, true);
  if (steps.GetDriverState && steps.GetDriverState() == kDriverInstalled) {
    if (steps.UninstallDriver) steps.UninstallDriver();
    if (steps.InstallDriver) steps.InstallDriver();
  }
}

void ConnectionOutputActions::SetConnectedAddress(const std::wstring& address) {
  connection_.engine_.ChangeStatus(
      [&address](ServiceStatus& status) {
        status.ConnectedAddress = address;
        return true;
      },
      true);
}

void ConnectionOutputActions::SetRetryWithDynamicMethod() { connection_.retry_with_dynamic_method_.store(true); }

void ConnectionOutputActions::StopConnection() {
  // The reason is stored before the signal, so that whoever the signal wakes already finds it.
  connection_.stop_reason_.store(StopReason::kEngine);
  connection_.SignalDisconnect(false);
}

void ConnectionOutputActions::OnTunnelUp() { connection_.OnTunnelUp(); }

void ConnectionOutputActions::OnReconnecting() { connection_.OnReconnecting(); }

// --- the connected and reconnect handlers ---

void OpenVpnStackProvider::OnTunnelUp() {
  const ServiceStatus status = engine_.GetStatus();
  // Only the IP helper method has its DNS servers set from here; without an address there is
  // nothing to set or verify.
  if (status.ConnectionMethod == VpnConnectionMethod::MethodIpHelperApi && !status.DnsServers.empty()) {
    if (steps_.SetTapDns) steps_.SetTapDns(status.DnsServers);
    if (!steps_.VerifyTapDns || !steps_.VerifyTapDns(status.DnsServers)) {
      // Set before the disconnect is signalled, so that the clean-up already sees that a retry
      // follows. The code kDnsNotSet, once it reaches EndConnection as the outcome, starts that
      // retry.
      retry_with_dynamic_method_.store(true);
      stop_reason_.store(StopReason::kEngine);
      SignalDisconnect(false);
      throw Failure(ConnectionCode::kDnsNotSet, L"DNS was NOT set correctly: ");
    }
  }
  if (steps_.BlockIpv6Traffic) steps_.BlockIpv6Traffic(flags_);
  // The set-up above takes a while: an OpenVPN that ended meanwhile has no
  // tunnel up, and the reader is about to handle its end.
  const auto process = OpenVpnProcess();
  if (!process || process->ExitCode()) {
    LogText(L"OpenVPN ended before the tunnel was reported up");
    return;
  }
  // From here on EndConnection grants the process kConnectedEndGrace instead of kEndGrace.
  tunnel_up_.store(true);
  engine_.Events().ConnectedEvent()->Set();
  // One clock reading serves both the status and the ConnectedTime setting, so the two agree.
  const std::int64_t now = engine_.Now();
  engine_.ChangeStatus(
      [now](ServiceStatus& changed) {
        changed.StatusTimeStamp = now;
        changed.State = VpnState::StateConnected;
        return true;
      },
      true);
  engine_.RaiseToaster(ToasterKind::ToasterNotifyAutoConnected, engine_.LastUnsecuredSsid());
  ClearFailure();
  // A later loss of the tunnel now counts as a reconnect: OnReconnecting stops early while this is
  // not set.
  engine_.SetReconnectPending(true);
  const ServerEntry current = engine_.GetStatus().CurrentServer;
  // The back end chose the gateway: it tells which one.
  if (current.Id == 0 && current.HostName == config_->LoadBalancedGatewayHost) StartConnectionInfoThread();
  if (const auto environment = Environment()) environment->SetInt64Setting(SettingId::ConnectedTime, now);
}

void OpenVpnStackProvider::OnReconnecting() {
  // It may look the gateway's name up again.
  tunnel_up_.store(false);
  // During the first connect, or on a repeated reconnect line, the state is already
  // StateConnecting; leaving here keeps the mark, the control thread and the toast to one per lost
  // tunnel.
  if (engine_.State() == VpnState::StateConnecting) return;
  engine_.SetState(VpnState::StateConnecting);
  SetAutoConnectMark(2);
  if (!engine_.ReconnectPending()) return;
  const std::int32_t preferred = ReadIntSetting(SettingId::PreferredServer);
  const std::wstring& gateway_host = config_->LoadBalancedGatewayHost;
  engine_.ChangeStatus(
      [&](ServiceStatus& status) {
        // With PreferredServer 0 and a front entry resolved to another host, a current server with
        // Id 7 stays the one searched for. While the front entry still carries the gateway host,
        // id 0 itself is searched. An id that is no longer listed leaves an empty ServerEntry.
        std::int32_t id = preferred;
        if (id == 0 && !status.Servers.empty() && status.Servers.front().HostName != gateway_host) {
          id = status.CurrentServer.Id;
        }
        const auto found = std::find_if(status.Servers.begin(), status.Servers.end(),
                                        [id](const ServerEntry& entry) { return entry.Id == id; });
        status.CurrentServer = found != status.Servers.end() ? *found : ServerEntry{};
        return true;
      },
      true);
  StartOvpnControlThread();
  engine_.RaiseToaster(ToasterKind::ToasterNotifyAutoReconnecting, engine_.LastUnsecuredSsid());
}

// --- the end of a connection ---

void OpenVpnStackProvider::EndConnection(std::uint32_t outcome) {
  // Only outcome 0 asks for the toast, and it is still withheld below when the state is
  // StateError.
  const bool toast = outcome == 0;
  // Failures to end the process are caught right here, so that the adapters, the error and
  // process_ are still dealt with afterwards.
  try {
    const auto process = OpenVpnProcess();
    if (!process) {
      throw VpnException(static_cast<std::int32_t>(kzr::win32::kInvalidHandle),
                         L"ThreadReadFromOpenVpnPipe: openvpn process - error: ");
    }
    // Told through its shutdown event, unless it ended by itself or the
    // reading failed: then it is told now, once.
    const auto told = engine_.Events().QuorvVpnShutdownEvent();
    // An event that is already signalled means the process has been told to stop, so it is not
    // asked a second time.
    if (!platform::os::IsSignalledNow(told)) {
      process->RequestStop();
    }
    const auto wait =
        platform::os::WaitOne(process, tunnel_up_.load() ? kConnectedEndGrace : kEndGrace, engine_.Clock());
    if (wait.timed_out()) {
      // Asked a grace ago: it hangs, and nothing it would still do is worth the wait.
      LogText(L"OpenVPN has not ended within its grace: it is killed");
      if (const std::uint32_t result = EndOpenVpnProcess(Milliseconds(0)); result != 0) {
        throw VpnException(static_cast<std::int32_t>(result), L"terminateOpenVpnProcess returned error: ");
      }
    } else if (!wait.signalled()) {
      throw VpnException(kWaitFailed, L"WaitForSingleObject returned with error: ");
    }
  } catch (const VpnException&) {
    // logged when raised
  }
  if (steps_.DisableTapAdapters) steps_.DisableTapAdapters();
  // Must run before the state is read below: MapConnectionFailure can move it to StateError, and
  // that decides which ending is taken.
  DecideError(outcome);
  {
    const std::lock_guard lock(handles_mutex_);
    process_.reset();
  }
  const bool retry = outcome == ConnectionCode::kIpHelperMethodFailed || outcome == ConnectionCode::kDnsNotSet;
  if (!retry) {
    if (engine_.State() != VpnState::StateError) {
      engine_.SetState(VpnState::StateDisconnecting);
      engine_.OnConnectionEnded(toast);
    } else {
      engine_.OnConnectionEnded(false);
    }
    return;
  }
  ServerEntry server;
  {
    // Copied in its own scope because StartAttempt locks slot_mutex_ again. The clean-up has to
    // come before the retry, as StartAttempt refuses while the old attempt still holds the slot.
    const std::lock_guard lock(slot_mutex_);
    server = attempt_server_;
  }
  // RetryWithDynamicMethod is set: the clean-up keeps the state and the error.
  engine_.OnConnectionEnded(false);
  RetryConnection(server);
}

// An outcome without a case of its own, such as kAttemptStopped, leaves the error as it is.
void OpenVpnStackProvider::DecideError(std::uint32_t outcome) {
  switch (outcome) {
    case ConnectionCode::kOpenVpnNotStarted:
      // An error set earlier, for instance by OnNoTapAdapter, names the cause better than a
      // question to the back end and is kept.
      if (engine_.GetStatus().Error == VpnError::ErrorNone) MapConnectionFailure(false);
      break;
    case ConnectionCode::kOpenVpnEndedByItself: MapConnectionFailure(true); break;
    case ConnectionCode::kConnectionTimeout:
      engine_.SetError(VpnError::ErrorOpenVpnConnectionTimeoutElapsed, true);
      break;
    case ConnectionCode::kIpHelperMethodFailed:
      engine_.SetError(VpnError::ErrorIpApiConnectionMethodFailed, false);
      break;
    case ConnectionCode::kDnsNotSet: engine_.SetError(VpnError::ErrorDnsNotSetCorrectly, false); break;
    case kFailureNoDataRecord: engine_.SetError(VpnError::ErrorNoInternetConnection, true); break;
    case kFailureHostNotFound: engine_.SetError(VpnError::ErrorUnknownServer, true); break;
    case kFailureAuthRefused:
      // Refused credentials are never right again: the next connection fetches new ones.
      if (steps_.RemoveCredentialFiles) steps_.RemoveCredentialFiles();
      engine_.SetError(VpnError::ErrorCannotIdentifyUser, true);
      break;
    default: break;
  }
}

// The back end is asked why the connection failed, and its answer picks the error; a missing back
// end counts as an empty answer. The parameter matters only for kConnectionFailed, where it tells
// a process that ended by itself from an unknown cause.
void OpenVpnStackProvider::MapConnectionFailure(bool ended_by_itself) {
  IBackendClient* backend = engine_.Backend();
  const std::uint32_t result =
      backend != nullptr ? backend->getStatus(StatusRequestKind::kAfterFailure) : ResultCode::kAnswerEmpty;
  switch (result) {
    case ResultCode::kBackendError: engine_.SetError(VpnError::ErrorBackendErrorOccurred, true); break;
    case ResultCode::kConnectionFailed:
      engine_.SetError(ended_by_itself ? VpnError::ErrorOpenVpnProcessFailed : VpnError::ErrorUnknownConnectionError,
                       true);
      break;
    case ResultCode::kUnavailableInLocation:
      engine_.SetError(VpnError::ErrorServiceUnavailableInClientLocation, true);
      // The only answer here that also changes the state; EndConnection then keeps StateError and
      // does not pass through StateDisconnecting.
      engine_.SetState(VpnState::StateError);
      break;
    case ResultCode::kServerFull: engine_.SetError(VpnError::ErrorServerFull, true); break;
    default: engine_.SetError(VpnError::ErrorUnknownConnectionError, true); break;
  }
}

// --- which server the back end chose ---

void OpenVpnStackProvider::StartConnectionInfoThread() {
  // Declared before the lock, so it is destroyed after the lock is released: letting go of the
  // older thread object never happens while handles_mutex_ is held.
  std::shared_ptr<platform::os::Thread> previous;
  auto engine = HoldEngine();
  auto thread = engine ? platform::os::Thread::Start(
                             [this, engine = std::move(engine)] {
                               ConnectionInfoThread();
                               return 0u;
                             },
                             {.name = "ConnectionInfo"})
                       : nullptr;
  if (!thread) {
    const VpnException failure(static_cast<std::int32_t>(kzr::win32::GetLastError()), L"CreateThread returned error: ");
  }
  const std::lock_guard lock(handles_mutex_);
  previous.swap(info_thread_);
  info_thread_ = std::move(thread);
}

void OpenVpnStackProvider::ConnectionInfoThread() {
  LogText(L"Attempting to retrieve connection info");
  IBackendClient* backend = engine_.Backend();
  const auto shutdown = engine_.Events().ServiceShutdownEvent();
  // Without a back end or a shutdown event no try is made at all.
  for (int attempt = 0; attempt < kInfoTries && backend != nullptr && shutdown; ++attempt) {
    if (backend->getStatus(StatusRequestKind::kAfterConnect) == ResultCode::kSuccess) return;
    // Waits on the shutdown event: a stopping service does not wait for the tries.
    if (platform::os::WaitOne(shutdown, kInfoRetryWait, engine_.Clock()).signalled()) return;
  }
}

}  // namespace Veilpath

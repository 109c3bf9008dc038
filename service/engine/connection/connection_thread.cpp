/*
 * Runs one connection attempt on its own thread. ThreadConnection takes the driver check,
 * PrepareAttempt and RunOpenVpn in that order and looks for a stop request between them. Failures
 * travel as VpnException to one handler, where EndFailedAttempt turns the code into an error and a
 * state and sees that the connection slot is given up.
 */
#include "platform/os/wait.h"
#include "service/engine/backend/failure.h"
#include "service/engine/common/vpn_exception.h"
#include "service/engine/connection/connection_codes.h"
#include "service/engine/connection/openvpn_stack_provider.h"
#include "service/engine/core/result_codes.h"
#include "service/engine/core/veilpath_engine.h"

namespace Veilpath {
namespace {

// Calling an empty std::function would throw std::bad_function_call, which the handler for
// VpnException does not catch; here it simply counts as false.
bool Holds(const std::function<bool()>& check) { return check && check(); }

}  // namespace

bool OpenVpnStackProvider::ServiceShutdownSet() const {
  // Gone means the service stops (a late request during the shutdown).
  const auto shutdown = engine_.Events().ServiceShutdownEvent();
  return !shutdown || platform::os::IsSignalledNow(shutdown);
}

// Throwing sends a stop through the same clean-up as a failure, so the slot and the state are
// settled in one place.
void OpenVpnStackProvider::ThrowWhenStopped() const {
  if (attempt_stop_requested_.load()) {
    throw Failure(ConnectionCode::kAttemptStopped, L"connection attempt stopped by a disconnect request: ");
  }
}

std::uint32_t OpenVpnStackProvider::ThreadConnection(const ServerEntry& server) {
  try {
    // A retry begins while the engine is not back in StateReady, so the retry flag is accepted in
    // its place. Nothing has been changed yet, and giving back the slot is enough.
    if ((engine_.State() != VpnState::StateReady && !RetryWithDynamicMethod()) || ServiceShutdownSet()) {
      ReleaseConnectionSlot();
      return 0;
    }
    ThrowWhenStopped();
    const DriverState driver = steps_.GetDriverState ? steps_.GetDriverState() : kDriverStateUnknown;
    // A disconnect during the check installs nothing.
    ThrowWhenStopped();
    if (driver != kDriverInstalled) {
      engine_.SetState(VpnState::StateInstallingDriver);
      if (!Holds(steps_.InstallDriver))
        throw Failure(ConnectionCode::kDriverInstallFailed, L"driver installation failed, ");
    }
    ThrowWhenStopped();
    engine_.SetState(VpnState::StateConnecting);
    PrepareAttempt();
    ThrowWhenStopped();

    // A first attempt uses the IP helper method and a retry the dynamic one. The flag is cleared
    // before OpenVPN runs, so that it is set afterwards only if this run asks for a retry.
    const VpnConnectionMethod method =
        RetryWithDynamicMethod() ? VpnConnectionMethod::MethodDynamic : VpnConnectionMethod::MethodIpHelperApi;
    engine_.ChangeStatus(
        [method](ServiceStatus& status) {
          status.ConnectionMethod = method;
          return false;
        },
        false);
    retry_with_dynamic_method_.store(false);
    if (!RunOpenVpn(server)) {
      // When a stop was requested, a false result is reported as that stop and not as a failed
      // start, which would set ErrorInternalError.
      ThrowWhenStopped();
      throw Failure(ConnectionCode::kOpenVpnNotStarted, L"ThreadConnection returned: ");
    }
    return 0;
  } catch (const VpnException& failure) {
    EndFailedAttempt(ResultOf(failure));
    return ResultOf(failure);
  }
}

// Files that are already present are used without asking the back end; a missing back end counts
// as an empty answer.
void OpenVpnStackProvider::PrepareAttempt() {
  IBackendClient* backend = engine_.Backend();
  if (!Holds(steps_.ConfigFilesPresent)) {
    const std::uint32_t result = backend != nullptr ? backend->getSettings() : ResultCode::kAnswerEmpty;
    if (result != ResultCode::kSuccess) throw Failure(result, L"openvpn config file download failed: ");
  }
  if (!Holds(steps_.CredentialFilesPresent)) {
    const std::uint32_t result = backend != nullptr ? backend->getConfig() : ResultCode::kAnswerEmpty;
    // The good answer of getConfig is kCredentialsReceived, not the kSuccess that getSettings
    // gives.
    if (result != ResultCode::kCredentialsReceived) throw Failure(result, L"credentials download failed: ");
    const std::uint32_t written = steps_.EditOpenVpnConnectionFiles
                                      ? steps_.EditOpenVpnConnectionFiles(credentials_, credentials_mutex_)
                                      : ConnectionCode::kCredentialFilesFailed;
    if (written != 0) throw Failure(ConnectionCode::kCredentialFilesFailed, L"ThreadConnection returned: ");
  }
}

void OpenVpnStackProvider::EndFailedAttempt(std::uint32_t code) {
  const auto set = [this](VpnError error) { engine_.SetError(error, true); };
  switch (code) {
    case ConnectionCode::kDriverInstallFailed:
      set(VpnError::ErrorDriverInstallFailed);
      engine_.SetState(VpnState::StateError);
      break;
    case ConnectionCode::kOpenVpnNotStarted: set(VpnError::ErrorInternalError); break;
    case ResultCode::kInstallationFilesMissing: set(VpnError::ErrorMissingOpenVpnFiles); break;
    case ResultCode::kWinHttpNameNotResolved: set(VpnError::ErrorNoInternetConnection); break;
    case ResultCode::kUnavailableInLocation: engine_.SetState(VpnState::StateError); break;
    case ResultCode::kConfigFileNotWritten: set(VpnError::ErrorOpenVpnConfigFileCreationFailed); break;
    case ResultCode::kAnswerEmpty: set(VpnError::ErrorZeroLengthDataFromBackend); break;
    case ResultCode::kAnswerNotParsable: set(VpnError::ErrorInvalidResponseFromBackend); break;
    case ConnectionCode::kCredentialFilesFailed: set(VpnError::ErrorOpenVpnCredentialsCreationFailed); break;
    case ResultCode::kUserNotIdentified: set(VpnError::ErrorCannotIdentifyUser); break;
    default:
      // Codes up to this bound without a case of their own are reported as an HTTPS error; higher
      // ones leave the error as it is.
      if (code <= ResultCode::kCredentialsReceived) set(VpnError::ErrorHttps);
      break;
  }
  // A failed retry ends the connection: nothing keeps its state any more.
  retry_with_dynamic_method_.store(false);
  // Read after the switch, because two of its codes move the state to StateError. That state is
  // kept through the clean-up, while connecting and installing pass through StateDisconnecting
  // first.
  const VpnState state = engine_.State();
  // The clean-up releases the slot itself, after the state is settled, so
  // that a new attempt cannot take it while this one still cleans up.
  if (state == VpnState::StateConnecting || state == VpnState::StateInstallingDriver) {
    engine_.SetState(VpnState::StateDisconnecting);
    engine_.OnConnectionEnded(false);
  } else if (state == VpnState::StateError) {
    engine_.OnConnectionEnded(false);
  } else {
    ReleaseConnectionSlot();
  }
}

}  // namespace Veilpath

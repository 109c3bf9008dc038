/*
 * Maps the engine's state, error and toaster codes to fixed texts, with one switch for each enum.
 * Each overload reads only its argument and builds a new string, so the calls need no lock and no
 * order. The switches have no default label, so a compiler that warns about unhandled enumerators
 * can point at a newly added one. A value that matches no case leaves the switch and is written as
 * its number.
 */
#include "service/engine/core/vpn_state.h"

namespace Veilpath {

std::wstring LogName(VpnState state) {
  switch (state) {
    case VpnState::StateInitializing: return L"StateInitializing";
    case VpnState::StateError: return L"StateError";
    // One enumerator stands for both ready and disconnected, so its text carries both names; a log
    // search for either name finds this entry.
    case VpnState::StateReady: return L"StateReady/StateDisconnected";
    case VpnState::StateConnected: return L"StateConnected";
    case VpnState::StateConnecting: return L"StateConnecting";
    case VpnState::StateDisconnecting: return L"StateDisconnecting";
    case VpnState::StateInstallingDriver: return L"StateInstallingDriver";
  }
  // The enum has a fixed underlying type, so it can hold a number that has no enumerator: a state
  // cast from 9 gives "9".
  return std::to_wstring(static_cast<std::int32_t>(state));
}

std::wstring LogName(VpnError error) {
  switch (error) {
    case VpnError::ErrorNone: return L"ErrorNone";
    case VpnError::ErrorHttps: return L"ErrorHttps";
    case VpnError::ErrorHttpsServerNotTrusted: return L"ErrorHttpsServerNotTrusted";
    case VpnError::ErrorNoInternetConnection: return L"ErrorNoInternetConnection";
    case VpnError::ErrorBackendErrorOccurred: return L"ErrorBackendErrorOccurred";
    case VpnError::ErrorDriverInstallFailed: return L"ErrorDriverInstallFailed";
    case VpnError::ErrorUnknownServer: return L"ErrorUnknownServer";
    case VpnError::ErrorOpenVpnProcessFailed: return L"ErrorOpenVpnProcessFailed";
    case VpnError::ErrorServerFull: return L"ErrorServerFull";
    case VpnError::ErrorCannotIdentifyUser: return L"ErrorCannotIdentifyUser";
    case VpnError::ErrorUnknownConnectionError: return L"ErrorUnknownConnectionError";
    case VpnError::ErrorInternalError: return L"ErrorInternalError";
    case VpnError::ErrorMissingOpenVpnFiles: return L"ErrorMissingOpenVpnFiles";
    case VpnError::ErrorInDownloadedFile: return L"ErrorInDownloadedFile";
    case VpnError::ErrorServiceUnavailableInClientLocation: return L"ErrorServiceUnavailableInClientLocation";
    case VpnError::ErrorInvalidResponseFromBackend: return L"ErrorInvalidResponseFromBackend";
    case VpnError::ErrorZeroLengthDataFromBackend: return L"ErrorZeroLengthDataFromBackend";
    case VpnError::ErrorOpenVpnConfigFileCreationFailed: return L"ErrorOpenVpnConfigFileCreationFailed";
    case VpnError::ErrorOpenVpnCredentialsCreationFailed: return L"ErrorOpenVpnCredentialsCreationFailed";
    case VpnError::ErrorOpenVpnConnectionTimeoutElapsed: return L"ErrorOpenVpnConnectionTimeoutElapsed";
    case VpnError::ErrorIpApiConnectionMethodFailed: return L"ErrorIpApiConnectionMethodFailed";
    case VpnError::ErrorDnsNotSetCorrectly: return L"ErrorDnsNotSetCorrectly";
  }
  // The gaps in the numbering end up here as well: error 15 gives "15", while 14 and 18 have
  // names.
  return std::to_wstring(static_cast<std::int32_t>(error));
}

std::wstring LogName(ToasterKind kind) {
  switch (kind) {
    case ToasterKind::ToasterAskForAutoConnect: return L"ToasterAskForAutoConnect";
    case ToasterKind::ToasterNotifyAutoConnected: return L"ToasterNotifyAutoConnected";
    case ToasterKind::ToasterNotifyAutoConnectFailed: return L"ToasterNotifyAutoConnectFailed";
    case ToasterKind::ToasterNotifyAutoDisconnected: return L"ToasterNotifyAutoDisconnected";
    case ToasterKind::ToasterNotifyUpdateAvailable: return L"ToasterNotifyUpdateAvailable";
    case ToasterKind::ToasterGeoIPChanged: return L"ToasterGeoIPChanged";
    case ToasterKind::ToasterNotifyAutoReconnecting: return L"ToasterNotifyAutoReconnecting";
    // These two kinds return an empty text rather than their number, so an empty result means a
    // known kind without a log name: 27 and 28 give "", the unlisted 26 gives "26".
    case ToasterKind::ToasterZPXCrossSellLate:
    case ToasterKind::ToasterZPXCrossSellEarly: return {};
  }
  return std::to_wstring(static_cast<std::int32_t>(kind));
}

}  // namespace Veilpath

#pragma once

#include <cstdint>
#include <string>

namespace Veilpath {

// What the engine is doing (16-bit on the RPC wire).
enum class VpnState : std::int32_t {
  StateInitializing = 0,
  StateError = 1,
  StateReady = 2,  // also "disconnected"
  StateConnected = 3,
  StateConnecting = 4,
  StateDisconnecting = 5,
  StateInstallingDriver = 6,
};

// Why the engine is unhappy (16-bit on the RPC wire). The gaps (9, 10, 15-17,
// 19, 20) are never used and never reassigned.
enum class VpnError : std::int32_t {
  ErrorNone = 0,
  ErrorHttps = 1,
  ErrorHttpsServerNotTrusted = 2,
  ErrorNoInternetConnection = 3,
  ErrorBackendErrorOccurred = 4,
  ErrorDriverInstallFailed = 5,
  ErrorUnknownServer = 6,
  ErrorOpenVpnProcessFailed = 7,
  ErrorServerFull = 8,
  ErrorCannotIdentifyUser = 11,
  ErrorUnknownConnectionError = 12,
  ErrorInternalError = 13,
  ErrorMissingOpenVpnFiles = 14,
  ErrorInDownloadedFile = 18,
  ErrorServiceUnavailableInClientLocation = 21,
  ErrorInvalidResponseFromBackend = 22,
  ErrorZeroLengthDataFromBackend = 23,
  ErrorOpenVpnConfigFileCreationFailed = 24,
  ErrorOpenVpnCredentialsCreationFailed = 25,
  ErrorOpenVpnConnectionTimeoutElapsed = 26,
  ErrorIpApiConnectionMethodFailed = 27,
  ErrorDnsNotSetCorrectly = 28,
};

// Toasters the client can be asked to show. The engine raises 0, 1, 3 and 25;
// the host's background worker raises 27 and 28; the client raises 19 itself.
enum class ToasterKind : std::int32_t {
  ToasterAskForAutoConnect = 0,
  ToasterNotifyAutoConnected = 1,
  ToasterNotifyAutoConnectFailed = 2,
  ToasterNotifyAutoDisconnected = 3,
  ToasterNotifyUpdateAvailable = 19,
  ToasterGeoIPChanged = 24,
  ToasterNotifyAutoReconnecting = 25,
  ToasterZPXCrossSellLate = 27,
  ToasterZPXCrossSellEarly = 28,
};

// The names the log and the client show. A value outside the list gives its
// number; a toaster kind without a log name gives an empty text.
std::wstring LogName(VpnState state);
std::wstring LogName(VpnError error);
std::wstring LogName(ToasterKind kind);

}  // namespace Veilpath

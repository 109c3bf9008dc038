#pragma once

#include <cstdint>

// Result codes of the engine's operations: 0 success, a Win32 or WinHTTP
// error, or one of the engine's own codes below. The comment names the error
// a refresh pass ends with when it fails with that code.
namespace Veilpath::ResultCode {

inline constexpr std::uint32_t kSuccess = 0;
inline constexpr std::uint32_t kWinHttpTimeout = 12002;             // ErrorHttps
inline constexpr std::uint32_t kWinHttpNameNotResolved = 12007;     // becomes kNoInternetConnectivity
inline constexpr std::uint32_t kBodyWithGet = 900000;               // ErrorHttps
inline constexpr std::uint32_t kAnswerNotParsable = 900001;         // ErrorInvalidResponseFromBackend
inline constexpr std::uint32_t kAnswerEmpty = 900002;               // ErrorZeroLengthDataFromBackend
inline constexpr std::uint32_t kBackendError = 900003;              // ErrorBackendErrorOccurred
inline constexpr std::uint32_t kUserNotIdentified = 900007;         // ErrorCannotIdentifyUser (set by the request)
inline constexpr std::uint32_t kInstallationFilesMissing = 900010;  // ErrorMissingOpenVpnFiles
inline constexpr std::uint32_t kNoInternetConnectivity = 900012;    // ErrorNoInternetConnection
inline constexpr std::uint32_t kConfigFileNotWritten = 900013;      // ErrorOpenVpnConfigFileCreationFailed
inline constexpr std::uint32_t kUnavailableInLocation =
    900016;  // ErrorServiceUnavailableInClientLocation (set by the request)
inline constexpr std::uint32_t kConnectionFailed = 900008;  // getStatus after a failed connection
inline constexpr std::uint32_t kCredentialsReceived = 100000;
inline constexpr std::uint32_t kServerFull = 100010;  // getStatus: the server is full
inline constexpr std::uint32_t kShutdownAlreadySignalled = 100013;

}  // namespace Veilpath::ResultCode

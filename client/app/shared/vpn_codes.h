#pragma once

#include <cstdint>

// The service's state and error numbers as the client reads them from its
// records and notifications (the service defines them).
namespace client_vpn {

inline constexpr std::int32_t StateInitializing = 0;
inline constexpr std::int32_t StateError = 1;
inline constexpr std::int32_t StateReady = 2;
inline constexpr std::int32_t StateConnected = 3;
inline constexpr std::int32_t StateConnecting = 4;
inline constexpr std::int32_t StateDisconnecting = 5;
inline constexpr std::int32_t StateInstallingDriver = 6;

inline constexpr std::int32_t ErrorNone = 0;
inline constexpr std::int32_t ErrorNoInternetConnection = 3;
inline constexpr std::int32_t ErrorServerFull = 8;
inline constexpr std::int32_t ErrorInternalError = 13;
inline constexpr std::int32_t ErrorInDownloadedFile = 18;
inline constexpr std::int32_t ErrorServiceUnavailableInClientLocation = 21;

}  // namespace client_vpn

#pragma once

#include <cstdint>

// The toasters the tray shows: the kinds events name, the popup types, pages
// and string ids they use.
namespace toaster {

inline constexpr std::int32_t kAskForAutoConnect = 0;
inline constexpr std::int32_t kNotifyAutoConnected = 1;
inline constexpr std::int32_t kNotifyAutoConnectFailed = 2;
inline constexpr std::int32_t kNotifyAutoDisconnected = 3;
inline constexpr std::int32_t kNotifyUpdateAvailable = 19;
inline constexpr std::int32_t kGeoIpChanged = 24;
inline constexpr std::int32_t kNotifyAutoReconnecting = 25;
inline constexpr std::int32_t kCrossSellLate = 27;
inline constexpr std::int32_t kCrossSellEarly = 28;
inline constexpr std::int32_t kDailyRemoteContent = 31;

// Popup types.
inline constexpr std::int32_t kTypeNotice = 8;
inline constexpr std::int32_t kTypeUpdate = 2;
inline constexpr std::int32_t kTypeWarning = 5;
inline constexpr std::int32_t kTypeAlert = 3;
inline constexpr std::int32_t kTypeRemote = 10;
// Flags of remote toasters.
inline constexpr std::uint32_t kRemoteFlags = 64;

// The pool fragments of the local toasters.
inline constexpr wchar_t kAskFragment[] = L"veilpathtoasteraskforautoconnect";
inline constexpr wchar_t kConnectedFragment[] = L"veilpathtoasternotifyautoconnected";
inline constexpr wchar_t kConnectedFirstFragment[] = L"veilpathtoasternotifyautoconnectedfirst";
inline constexpr wchar_t kConnectFailedFragment[] = L"veilpathtoasternotifyautoconnectfailed";
inline constexpr wchar_t kDisconnectedFragment[] = L"veilpathtoasternotifyautodisconnected";
inline constexpr wchar_t kUpdateFragment[] = L"veilpathtoasternotifyupdateavailable";
inline constexpr wchar_t kReconnectingFragment[] = L"veilpathtoasternotifyautoreconnecting";

inline constexpr wchar_t kLocalPage[] = L"IDR_HTM_TASKBAR_POPUP";
inline constexpr wchar_t kRemotePage[] = L"IDR_HTM_TASKBAR_POPUP_REMOTE";

// The OEM build kind whose toasters last 5 s and whose first connected
// toaster offers a desktop shortcut.
inline constexpr std::uint32_t kShortToastersOem = 4;

}  // namespace toaster

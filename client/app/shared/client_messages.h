#pragma once

#include "platform/ui/messages.h"

#include <cstdint>

// The client's private window messages (WM_APP is 0x8000). Background threads
// and the notification routines only post them; a payload travels as a
// platform::ui::MessagePayload that the post owns.
inline constexpr std::uint32_t WM_KW_RUN_QUEUED_COMMAND = platform::ui::message::kApp + 0xA;
inline constexpr std::uint32_t WM_KW_QUIT = platform::ui::message::kApp + 0x13;
inline constexpr std::uint32_t WM_KW_SERVERS_CHANGED = 0x83F5;
inline constexpr std::uint32_t WM_KW_STATE_CHANGED = 0x83F7;  // lParam: VpnState
inline constexpr std::uint32_t WM_KW_STATUS_RECORD = 0x83F8;  // wParam: ipc::ServiceStatusRecord payload
inline constexpr std::uint32_t WM_KW_ERROR_EVENT = 0x83F9;    // wParam: 0 toaster wanted, 1 not; lParam: VpnError
inline constexpr std::uint32_t WM_KW_TOASTER_EVENT = 0x83FB;  // wParam: std::wstring payload or 0; lParam: kind
inline constexpr std::uint32_t WM_KW_TRAY_NOTIFY = 0x83FC;
inline constexpr std::uint32_t WM_KW_SERVICE_LINK = 0x83FD;  // wParam: 1 from the stopping notice; lParam: link state
inline constexpr std::uint32_t WM_KW_UPDATE_AVAILABLE = 0x83FE;
inline constexpr std::uint32_t WM_KW_UPDATE_PROGRESS = 0x83FF;  // lParam: percent
inline constexpr std::uint32_t WM_KW_UPDATE_PHASE = 0x8400;
inline constexpr std::uint32_t WM_KW_NETWORK_CHANGED = 0x8401;
inline constexpr std::uint32_t WM_KW_STATE_NOTICE = 0x8402;  // wParam: ipc::StateNotice payload
// The user's "veilpath.ini" changed (whoever wrote it): the main window's watch of it.
inline constexpr std::uint32_t WM_KW_USER_SETTINGS_CHANGED = 0x8403;

// WM_QUERYENDSESSION: the session asks whether it may end.
inline constexpr std::uint32_t WM_QUERYENDSESSION = 0x0011;

#pragma once

#include "client/browser/browser_window_params.h"
#include "platform/htmlkit/dom/element.h"
#include "platform/ui/messages.h"

#include <cstdint>
#include <string>

// The library's window messages (the command messages are in command.h).
inline constexpr std::uint32_t WM_QVHTM_NOTIFY = platform::ui::message::kApp;  // wParam: notification list
inline constexpr std::uint32_t WM_QVHTM_NOTIFY_DATA = platform::ui::message::kApp + 1;
inline constexpr std::uint32_t WM_QV_BEHAVIOR_COMMAND = platform::ui::message::kUser + 100;

// The notification list whose message also reloads the window's page.
inline constexpr std::size_t kReloadPageNotification = 14;

// WM_QV_BEHAVIOR_COMMAND's wParam values that carry a command, and its
// lParam: a pointer to this record.
inline constexpr std::uintptr_t kBehaviorCommandKinds[] = {1, 2, 10001};
struct BehaviorCommandRecord {
  std::wstring command;
  platform::htmlkit::Element element;
};
bool IsBehaviorCommandKind(std::uintptr_t wparam);

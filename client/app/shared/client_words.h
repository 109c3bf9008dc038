#pragma once

#include "platform/ui/messages.h"

#include <atomic>
#include <cstdint>

// ServiceLinkState values.
inline constexpr std::int32_t kLinkNotYet = 0;   // start-up, or the service is starting
inline constexpr std::int32_t kLinked = 1;       // a session is open
inline constexpr std::int32_t kServiceGone = 2;  // the service is not running or cannot be reached

// UpdatePhase values.
inline constexpr std::int32_t kUpdateIdle = 0;
inline constexpr std::int32_t kUpdateDownloading = 1;
inline constexpr std::int32_t kUpdateRunning = 2;

// The words of the application object that background threads and the
// notification routines read and write; every access is atomic.
struct ClientWords {
  std::atomic<platform::ui::WindowHandle> MainWindowHandle{0};  // while the main window is shown
  std::atomic<platform::ui::WindowHandle> TrayWindowHandle{0};
  std::atomic<std::int32_t> ServiceLinkState{kLinkNotYet};  // written by the service watcher only
  std::atomic<std::int32_t> UpdatePhase{kUpdateIdle};
  std::atomic<bool> ShowWindowFlag{false};
  std::atomic<bool> RunEventSent{false};
};

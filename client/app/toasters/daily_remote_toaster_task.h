#pragma once

#include "client/app/shared/client_messages.h"
#include "platform/os/clock.h"
#include "platform/os/event.h"
#include "platform/ui/messages.h"

#include <atomic>
#include <cstdint>
#include <memory>

inline constexpr platform::os::Milliseconds kFirstDailyToaster{15 * 60 * 1000};
inline constexpr platform::os::Milliseconds kDailyToasterPeriod{24 * 60 * 60 * 1000};

// The daily remote toaster: 15 minutes after it starts and then every 24
// hours it posts a toaster event of kind 31 (no text) to the tray window,
// while there is one; it ends when the stop event is set. Returns 0.
int DailyRemoteToasterTask(const std::shared_ptr<platform::os::Event>& stop, platform::os::Clock& clock,
                           const std::atomic<platform::ui::WindowHandle>& tray_window);

#pragma once

#include <chrono>
#include <memory>
#include <system_error>

namespace platform::dbus {
class Bus;
}

namespace platform::ui {

// How long the user has left keyboard and pointer alone.
class IdleTimeSource {
 public:
  virtual ~IdleTimeSource() = default;
  virtual std::error_code IdleTime(std::chrono::milliseconds& idle) = 0;
};

// X11 sessions: the X server's screen-saver extension on GDK's display.
// Wayland sessions (XWayland sees only the input of its own X clients):
// Mutter's idle monitor on the user's session bus. Neither: every call fails.
std::unique_ptr<IdleTimeSource> OpenIdleTimeSource();

// Whether the user's session is a Wayland one (XDG_SESSION_TYPE or WAYLAND_DISPLAY).
bool IsWaylandSession();
// The two sources; null when the extension is missing or GDK's display is no X11 one.
std::unique_ptr<IdleTimeSource> XScreenSaverIdleTime();
std::unique_ptr<IdleTimeSource> MutterIdleTime(std::unique_ptr<platform::dbus::Bus> bus);

}  // namespace platform::ui

/*
 * Finds how long the user has been idle, through a source chosen by the kind of session. A Wayland
 * session asks Mutter's idle monitor over the user's D-Bus session bus, and others ask the X
 * screen saver extension on GDK's display. When the chosen way cannot be opened, a source that
 * reports not_supported takes its place, so callers of the chooser need no null check. The sources
 * set the idle time only on success.
 */
#include "platform/ui/idle_time.h"

#include "platform/dbus/bus.h"

#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>
#include <gdk/gdkx.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

namespace platform::ui {
namespace {

using std::chrono::milliseconds;

// The idle monitor answers at once; the UI thread waits no longer than this.
constexpr milliseconds kMutterCallBound{1000};

class XScreenSaverSource final : public IdleTimeSource {
 public:
  explicit XScreenSaverSource(Display* display) : display_(display) {}

  std::error_code IdleTime(milliseconds& idle) override {
    XScreenSaverInfo info{};
    if (XScreenSaverQueryInfo(display_, DefaultRootWindow(display_), &info) == 0) {
      return std::make_error_code(std::errc::io_error);
    }
    idle = milliseconds(info.idle);
    return {};
  }

 private:
  // Borrowed from GDK, which must keep the display open as long as this source is used.
  Display* display_;
};

class MutterSource final : public IdleTimeSource {
 public:
  explicit MutterSource(std::unique_ptr<platform::dbus::Bus> bus) : bus_(std::move(bus)) {}

  std::error_code IdleTime(milliseconds& idle) override {
    std::vector<platform::dbus::Value> reply;
    const platform::dbus::MethodCall call{"org.gnome.Mutter.IdleMonitor", "/org/gnome/Mutter/IdleMonitor/Core",
                                          "org.gnome.Mutter.IdleMonitor", "GetIdletime"};
    if (const auto error = bus_->Call(call, reply, kMutterCallBound)) return error;
    // The reply must be exactly one value of D-Bus type 't', an unsigned 64-bit integer; anything
    // else is a bad message.
    const auto* value =
        reply.size() == 1 && reply[0].type == 't' ? std::get_if<std::uint64_t>(&reply[0].data) : nullptr;
    if (value == nullptr) return std::make_error_code(std::errc::bad_message);
    // The count is unsigned but milliseconds is signed, so values above INT64_MAX are capped
    // there. Otherwise 2^64 - 1 would turn into -1 ms.
    idle = milliseconds(static_cast<milliseconds::rep>(std::min<std::uint64_t>(*value, INT64_MAX)));
    return {};
  }

 private:
  std::unique_ptr<platform::dbus::Bus> bus_;
};

class NoSource final : public IdleTimeSource {
 public:
  std::error_code IdleTime(milliseconds&) override { return std::make_error_code(std::errc::not_supported); }
};

}  // namespace

// Either variable is enough: with XDG_SESSION_TYPE "x11" and WAYLAND_DISPLAY "wayland-0" the
// answer is still true. An empty WAYLAND_DISPLAY counts as unset.
bool IsWaylandSession() {
  const char* type = std::getenv("XDG_SESSION_TYPE");
  if (type != nullptr && std::string_view(type) == "wayland") return true;
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  return wayland != nullptr && wayland[0] != '\0';
}

std::unique_ptr<IdleTimeSource> XScreenSaverIdleTime() {
  GdkDisplay* display = gdk_display_get_default();
  // The display type is checked before the X11 call below, which is valid only for an X11 display.
  if (display == nullptr || !GDK_IS_X11_DISPLAY(display)) return nullptr;
  Display* xdisplay = gdk_x11_display_get_xdisplay(display);
  int event_base = 0;
  int error_base = 0;
  if (XScreenSaverQueryExtension(xdisplay, &event_base, &error_base) == 0) return nullptr;
  return std::make_unique<XScreenSaverSource>(xdisplay);
}

std::unique_ptr<IdleTimeSource> MutterIdleTime(std::unique_ptr<platform::dbus::Bus> bus) {
  if (!bus) return nullptr;
  return std::make_unique<MutterSource>(std::move(bus));
}

std::unique_ptr<IdleTimeSource> OpenIdleTimeSource() {
  if (IsWaylandSession()) {
    std::unique_ptr<platform::dbus::Bus> bus;
    // An error code converts to true on failure, so this branch runs when the bus opened. Whether
    // Mutter is there shows only when IdleTime is called. If the bus fails, X is not tried.
    if (!platform::dbus::Bus::OpenUser(bus)) return MutterIdleTime(std::move(bus));
  } else if (auto source = XScreenSaverIdleTime()) {
    return source;
  }
  return std::make_unique<NoSource>();
}

}  // namespace platform::ui

#include "platform/ui/screen.h"

#include <gdk/gdk.h>

namespace platform::ui {
namespace {

GdkMonitor* PrimaryMonitor() {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr) return nullptr;
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  return monitor != nullptr ? monitor : gdk_display_get_monitor(display, 0);
}

Rect FromGdk(const GdkRectangle& area) { return Rect{area.x, area.y, area.width, area.height}; }

}  // namespace

Rect WorkArea() {
  GdkMonitor* monitor = PrimaryMonitor();
  if (monitor == nullptr) return {};
  GdkRectangle area{};
  gdk_monitor_get_workarea(monitor, &area);
  return FromGdk(area);
}

Rect ScreenRect() {
  GdkMonitor* monitor = PrimaryMonitor();
  if (monitor == nullptr) return {};
  GdkRectangle area{};
  gdk_monitor_get_geometry(monitor, &area);
  return FromGdk(area);
}

}  // namespace platform::ui

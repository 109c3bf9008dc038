/*
 * Answers where the primary monitor and the pointer are, asking GDK's default display afresh on
 * each call and caching nothing. WorkArea and ScreenRect share the choice of monitor and differ
 * only in what they ask of it. With no display, monitor or pointer device the answer is empty.
 */
#include "platform/ui/screen.h"

#include <gdk/gdk.h>

namespace platform::ui {
namespace {

// GDK can have a display yet name no primary monitor; the first monitor then stands in.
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

std::optional<Point> CursorPosition() {
  GdkDisplay* display = gdk_display_get_default();
  GdkSeat* seat = display != nullptr ? gdk_display_get_default_seat(display) : nullptr;
  GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
  if (pointer == nullptr) return std::nullopt;
  Point point{};
  gdk_device_get_position(pointer, nullptr, &point.x, &point.y);
  return point;
}

}  // namespace platform::ui

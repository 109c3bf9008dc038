// The shape of a window, set on the X server itself: GDK 3 applies a shape
// that changes while the window shows only now and then.
#include "platform/ui/window.h"

#include <X11/Xlib.h>
#include <X11/extensions/shape.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <algorithm>

namespace platform::ui {

void Window::ShowOnly(const std::optional<Rect>& part) {
  if (window_ == nullptr) return;
  // Shaped before it maps: a window shown first would show whole for a moment.
  gtk_widget_realize(window_);
  GdkWindow* gdk = gtk_widget_get_window(window_);
  if (gdk == nullptr || !GDK_IS_X11_WINDOW(gdk)) return;
  Display* display = GDK_WINDOW_XDISPLAY(gdk);
  const ::Window xid = GDK_WINDOW_XID(gdk);
  if (!part) {
    XShapeCombineMask(display, xid, ShapeBounding, 0, 0, None, ShapeSet);
    return;
  }
  XRectangle shown{static_cast<short>(part->x), static_cast<short>(part->y),
                   static_cast<unsigned short>(std::max(part->width, 0)),
                   static_cast<unsigned short>(std::max(part->height, 0))};
  XShapeCombineRectangles(display, xid, ShapeBounding, 0, 0, &shown, shown.width > 0 && shown.height > 0 ? 1 : 0,
                          ShapeSet, YXBanded);
}

}  // namespace platform::ui

// Top-level windows on X11: the window manager's lists (EWMH) where it keeps
// them, the X server's own answers otherwise. Errors of windows that went
// meanwhile are trapped, never fatal.
#include "platform/ui/top_level_windows.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>
#include <gdk/gdkx.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <utility>

// The display's resource-id mask lives in Xlib's display record only; the
// header defines min and max as macros.
#include <X11/Xlibint.h>
#undef min
#undef max

namespace platform::ui {
namespace {

// The window properties read are short lists; longer ones are cut.
constexpr long kMaxItems = 4096;

// Runs an X request sequence with errors trapped; false when one failed.
template <typename Requests>
bool Trapped(GdkDisplay* display, Requests requests) {
  // The trap belongs to the display, so an error raised by any request between push and pop is
  // swallowed here instead of ending the program.
  gdk_x11_display_error_trap_push(display);
  requests();
  // The pop waits until the server has handled the requests, so the late error of a request
  // without a reply is counted as well.
  return gdk_x11_display_error_trap_pop(display) == 0;
}

// Rectangles that merely touch share nothing: {0,0,100,100} and {100,0,50,50} give left 100 and
// right 100, and the default Rect is returned.
Rect Intersection(const Rect& a, const Rect& b) {
  const int left = std::max(a.x, b.x);
  const int top = std::max(a.y, b.y);
  const int right = std::min(a.x + a.width, b.x + b.width);
  const int bottom = std::min(a.y + a.height, b.y + b.height);
  if (right <= left || bottom <= top) return {};
  return Rect{left, top, right - left, bottom - top};
}

// The distance between two rectangles' centres (doubled: integers stay exact).
long long CentreDistance(const Rect& a, const Rect& b) {
  // 2LL widens before the multiplication, so large coordinates do not overflow an int. The result
  // is four times the squared distance, good for comparing only: {0,0,100,100} and {200,0,100,100}
  // give dx = 100 - 500 = -400, so 160000.
  const long long dx = (2LL * a.x + a.width) - (2LL * b.x + b.width);
  const long long dy = (2LL * a.y + a.height) - (2LL * b.y + b.height);
  return dx * dx + dy * dy;
}

// Answers each question with fresh requests and keeps no window data, so an id from an earlier
// call may name a window that is gone by the next one. The display is borrowed from GDK and must
// outlive the object.
class X11Windows final : public TopLevelWindows {
 public:
  explicit X11Windows(GdkDisplay* display)
      : display_(display), xdisplay_(gdk_x11_display_get_xdisplay(display)), root_(DefaultRootWindow(xdisplay_)) {}

  TopLevelId Desktop() override { return root_; }

  // The topmost window comes first in the result. Without the window manager's list the root's
  // direct children stand in, which may be frames around the programs' windows.
  std::vector<TopLevelId> StackingOrder() override {
    std::vector<TopLevelId> order = WindowList(root_, "_NET_CLIENT_LIST_STACKING");
    if (order.empty()) {
      Window root = 0;
      Window parent = 0;
      Window* children = nullptr;
      unsigned count = 0;
      // The result of the trap is not needed: after a failure children is still null and the order
      // stays empty.
      Trapped(display_, [&] { XQueryTree(xdisplay_, root_, &root, &parent, &children, &count); });
      if (children != nullptr) {
        order.assign(children, children + count);
        XFree(children);
      }
    }
    // Both lists run from the bottom up.
    std::reverse(order.begin(), order.end());
    return order;
  }

  TopLevelId Foreground() override {
    const auto active = WindowList(root_, "_NET_ACTIVE_WINDOW");
    // A window manager may set the property to 0 when no window is active, so a present but zero
    // entry also falls through to the input focus.
    if (!active.empty() && active.front() != 0) return active.front();
    Window focus = 0;
    int revert = 0;
    Trapped(display_, [&] { XGetInputFocus(xdisplay_, &focus, &revert); });
    // None (0) and PointerRoot (1) name no window.
    return focus > PointerRoot ? focus : 0;
  }

  std::optional<Facts> Describe(TopLevelId window) override {
    XWindowAttributes attributes{};
    int x = 0;
    int y = 0;
    Window child = 0;
    const bool read = Trapped(display_, [&] {
      if (XGetWindowAttributes(xdisplay_, window, &attributes) != 0) {
        // The attributes' own x and y are relative to the parent, which is often the window
        // manager's frame. Translating the window's origin gives its place on the root.
        XTranslateCoordinates(xdisplay_, window, root_, 0, 0, &x, &y, &child);
      }
    });
    // A window is at least one pixel wide in X, so width 0 means the attributes were never filled
    // in.
    if (!read || attributes.width == 0) return std::nullopt;
    Facts facts;
    facts.rect = Rect{x, y, attributes.width, attributes.height};
    facts.monitor = MonitorOf(facts.rect);
    // IsViewable also demands that all ancestors are mapped, so a mapped window inside an unmapped
    // frame does not count.
    facts.viewable = attributes.map_state == IsViewable;
    const Atom desktop = XInternAtom(xdisplay_, "_NET_WM_WINDOW_TYPE_DESKTOP", False);
    // The property is a list in order of preference; the desktop type counts at any position.
    for (const auto type : WindowList(window, "_NET_WM_WINDOW_TYPE", XA_ATOM)) {
      if (type == desktop) facts.desktop_type = true;
    }
    return facts;
  }

  bool SameProgram(TopLevelId first, TopLevelId second) override {
    // Every resource id of one client shares the bits outside the server's mask.
    const auto mask = reinterpret_cast<const struct _XDisplay*>(xdisplay_)->resource_mask;
    // With a mask of 0x1fffff, the ids 0x3a00007 and 0x3a00012 both reduce to 0x3a00000: one
    // client connection.
    if ((first & ~mask) == (second & ~mask)) return true;
    const auto first_pid = Cardinal(first, "_NET_WM_PID");
    // A program can hold several connections with different id ranges, hence the second test by
    // process id. Two windows without the property both read 0 and must not match.
    return first_pid != 0 && first_pid == Cardinal(second, "_NET_WM_PID");
  }

  std::vector<TopLevelId> Owners(TopLevelId window) override {
    std::vector<TopLevelId> owners;
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    Window transient_for = 0;
    Trapped(display_, [&] {
      // A zero status leaves the outputs without meaning, so they are reset.
      if (XQueryTree(xdisplay_, window, &root, &parent, &children, &count) == 0) parent = 0;
      if (XGetTransientForHint(xdisplay_, window, &transient_for) == 0) transient_for = 0;
    });
    if (children != nullptr) XFree(children);
    if (parent != 0 && parent != root_) owners.push_back(parent);
    // A window naming itself is dropped, so that a walk along the owners does not step back onto
    // the same window.
    if (transient_for != 0 && transient_for != window) owners.push_back(transient_for);
    return owners;
  }

 private:
  // A window-valued (or atom-valued) list property; empty when missing.
  std::vector<TopLevelId> WindowList(Window window, const char* name, Atom type = XA_WINDOW) {
    std::vector<TopLevelId> items;
    Atom actual = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    const Atom property = XInternAtom(xdisplay_, name, False);
    const bool read = Trapped(display_, [&] {
      XGetWindowProperty(xdisplay_, window, property, 0, kMaxItems, False, type, &actual, &format, &count, &after,
                         &data);
    });
    // A missing property comes back with type None and format 0, one of another type with its real
    // type and no items. Both end as an empty list.
    if (read && data != nullptr && actual == type && format == 32) {
      // Xlib hands 32-bit items over as longs.
      const auto* values = reinterpret_cast<const unsigned long*>(data);
      // count is in items, not bytes, and a long may be 8 bytes wide although the format says 32.
      items.assign(values, values + count);
    }
    // Xlib can allocate a buffer even for an empty property, so it is freed whether or not the
    // items were taken.
    if (data != nullptr) XFree(data);
    return items;
  }

  unsigned long Cardinal(Window window, const char* name) {
    const auto values = WindowList(window, name, XA_CARDINAL);
    return values.empty() ? 0 : values.front();
  }

  Rect MonitorOf(const Rect& rect) {
    int count = 0;
    XRRMonitorInfo* monitors = nullptr;
    int event_base = 0;
    int error_base = 0;
    if (XRRQueryExtension(xdisplay_, &event_base, &error_base) != 0) {
      Trapped(display_, [&] { monitors = XRRGetMonitors(xdisplay_, root_, True, &count); });
    }
    std::optional<Rect> best;
    long long best_area = 0;
    long long best_distance = LLONG_MAX;
    for (int i = 0; i < count; ++i) {
      const Rect monitor{monitors[i].x, monitors[i].y, monitors[i].width, monitors[i].height};
      const Rect shared = Intersection(monitor, rect);
      const long long area = static_cast<long long>(shared.width) * shared.height;
      const long long distance = CentreDistance(monitor, rect);
      // The largest overlap wins: beside a monitor at 0 to 1920, one at 1920 to 3840 gets a window
      // at x 1800 of width 400, by 280 columns to 120. Equal overlaps keep the earlier monitor;
      // the centre distance decides only while nothing overlaps.
      if (!best || area > best_area || (area == best_area && area == 0 && distance < best_distance)) {
        best = monitor;
        best_area = area;
        best_distance = distance;
      }
    }
    if (monitors != nullptr) XRRFreeMonitors(monitors);
    if (best) return *best;
    // Without RandR or any monitor reported, the whole screen counts as one monitor.
    const int screen = DefaultScreen(xdisplay_);
    return Rect{0, 0, DisplayWidth(xdisplay_, screen), DisplayHeight(xdisplay_, screen)};
  }

  GdkDisplay* display_;
  Display* xdisplay_;
  Window root_;
};

}  // namespace

// Null when GDK has no display yet or runs on another backend such as Wayland, so the caller must
// check.
std::unique_ptr<TopLevelWindows> X11TopLevelWindows() {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr || !GDK_IS_X11_DISPLAY(display)) return nullptr;
  return std::make_unique<X11Windows>(display);
}

}  // namespace platform::ui

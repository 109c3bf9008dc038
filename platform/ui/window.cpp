/*
 * Wraps a GTK top-level window and turns its signals into numbered messages for a MessageTarget.
 * GTK calls the static handlers with the Window as their data, and they send to the handle that
 * the constructor registered. In the other direction, the methods pass requests to GTK and leave
 * the widget alone once window_ is null. Both sides share rect_: MoveWindow writes what was asked
 * for, Configure what was reported. A window ends either through GTK's destroy signal, which the
 * target hears of, or silently through the destructor.
 */
#include "platform/ui/window.h"

#include "platform/htmlkit/gtk/key_map.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <string>
#include <utility>

namespace platform::ui {
namespace {

constexpr std::uint32_t kVkF10 = 0x79;

// The caller passes only values from kLeft to kBottomRight, so the default case stands for the
// bottom right corner.
GdkWindowEdge EdgeOfHit(std::intptr_t hit) {
  switch (hit) {
    case hit::kLeft: return GDK_WINDOW_EDGE_WEST;
    case hit::kRight: return GDK_WINDOW_EDGE_EAST;
    case hit::kTop: return GDK_WINDOW_EDGE_NORTH;
    case hit::kBottom: return GDK_WINDOW_EDGE_SOUTH;
    case hit::kTopLeft: return GDK_WINDOW_EDGE_NORTH_WEST;
    case hit::kTopRight: return GDK_WINDOW_EDGE_NORTH_EAST;
    case hit::kBottomLeft: return GDK_WINDOW_EDGE_SOUTH_WEST;
    default: return GDK_WINDOW_EDGE_SOUTH_EAST;
  }
}

}  // namespace

// The handlers hold the Window as a bare pointer, so they must be disconnected before the object
// goes; Forget does this.
struct WindowSignals {
  static Window& Of(gpointer data) { return *static_cast<Window*>(data); }

  static gboolean Delete(GtkWidget*, GdkEvent*, gpointer data) {
    Window& self = Of(data);
    SendMessage(self.handle_, message::kClose, 0, 0);
    return TRUE;  // the procedure decides whether the window goes
  }

  static void Destroyed(GtkWidget*, gpointer data) {
    Window& self = Of(data);
    // Copied because the handle is still needed after the procedure has run. The Window itself
    // must outlive that call too, as its fields are cleared afterwards.
    const WindowHandle handle = self.handle_;
    // The window is still whole while its procedure hears of the end.
    SendMessage(handle, message::kDestroy, 0, 0);
    self.window_ = nullptr;
    self.press_ = nullptr;
    UnregisterTarget(handle);
  }

  static gboolean Configure(GtkWidget*, GdkEventConfigure* event, gpointer data) {
    Window& self = Of(data);
    int x = 0;
    int y = 0;
    gtk_window_get_position(GTK_WINDOW(self.window_), &x, &y);
    const Rect before = self.rect_;
    const bool first = !self.configured_;
    // Stored before the messages go out, so that a procedure calling WindowRect already reads the
    // new values.
    self.rect_ = Rect{x, y, event->width, event->height};
    self.configured_ = true;
    // The first event sends both move and size, whatever rect_ held before. Later ones compare
    // with rect_, which MoveWindow has already set to the requested values: an event that merely
    // confirms them sends kWindowPosChanged alone.
    if (first || x != before.x || y != before.y) SendMessage(self.handle_, message::kMove, 0, MakePointParam(x, y));
    if (first || event->width != before.width || event->height != before.height) {
      SendMessage(self.handle_, message::kSize, kSizeRestored, MakePointParam(event->width, event->height));
    }
    SendMessage(self.handle_, message::kWindowPosChanged, 0, MakePointParam(x, y));
    return FALSE;
  }

  static gboolean State(GtkWidget*, GdkEventWindowState* event, gpointer data) {
    Window& self = Of(data);
    // Kept for each state change, since IsMinimized reads it; a message follows only when the
    // maximized or iconified bit is among those that changed.
    self.window_state_ = event->new_window_state;
    if ((event->changed_mask & (GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_ICONIFIED)) != 0) {
      std::uintptr_t kind = kSizeRestored;
      if ((event->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0) kind = kSizeMinimized;
      if ((event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0) kind = kSizeMaximized;
      SendMessage(self.handle_, message::kSize, kind, MakePointParam(self.rect_.width, self.rect_.height));
    }
    return FALSE;
  }

  static void Active(GObject*, GParamSpec*, gpointer data) {
    Window& self = Of(data);
    const bool active = self.IsActive();
    SendMessage(self.handle_, message::kActivate, active ? kWaActive : kWaInactive, 0);
    // Losing activation sends two messages, kActivate first; gaining it sends just the one.
    if (!active) SendMessage(self.handle_, message::kKillFocus, 0, 0);
  }

  // The focused widget sees the key first; what it leaves goes to the
  // procedure before the window's own key bindings (which would move the
  // focus on arrows) can take it.
  static gboolean Key(GtkWidget* widget, GdkEventKey* event, gpointer data) {
    Window& self = Of(data);
    if (gtk_window_propagate_key_event(GTK_WINDOW(widget), event)) return TRUE;
    const std::uint32_t key_code = platform::htmlkit::KeyCodeOfKeyval(event->keyval);
    // A key without a code is left to GTK's own handling. One with a code counts as handled,
    // whatever the procedure answers.
    if (key_code == 0) return FALSE;
    // Alt with any key, or F10 alone, goes out as a system key: Alt+F4 arrives as kSysKeyDown, a
    // plain F4 as kKeyDown.
    const bool system = (event->state & GDK_MOD1_MASK) != 0 || key_code == kVkF10;
    SendMessage(self.handle_, system ? message::kSysKeyDown : message::kKeyDown, key_code, 0);
    return TRUE;
  }

  static void Pressed(GtkGestureMultiPress* gesture, int presses, double x, double y, gpointer data) {
    Window& self = Of(data);
    // With a decorated window the window manager's frame does the moving and resizing, so no hit
    // test is made.
    if (self.decorated_ || self.window_ == nullptr) return;
    int left = 0;
    int top = 0;
    gtk_window_get_position(GTK_WINDOW(self.window_), &left, &top);
    // The gesture reports positions relative to the window, while the hit test takes screen ones:
    // a window at 100,50 pressed at 8.7,3.2 gives 108,53.
    const int screen_x = left + static_cast<int>(x);
    const int screen_y = top + static_cast<int>(y);
    const std::intptr_t hit = SendMessage(self.handle_, message::kNcHitTest, 0, MakePointParam(screen_x, screen_y));
    // An unclaimed press goes on to the content's widgets. window_ is checked again because the
    // procedure may have destroyed the window during the hit test.
    if (hit == hit::kClient || hit == hit::kNowhere || self.window_ == nullptr) return;
    // From here on the press belongs to the frame, and claiming it keeps the widgets inside from
    // acting on it as well.
    gtk_gesture_set_state(GTK_GESTURE(gesture), GTK_EVENT_SEQUENCE_CLAIMED);
    const int button = static_cast<int>(gtk_gesture_single_get_current_button(GTK_GESTURE_SINGLE(gesture)));
    const guint32 time = gtk_get_current_event_time();
    if (hit == hit::kCaption) {
      // The first press already starts the move; only the second of a quick series counts as the
      // double click.
      if (presses == 2) {
        SendMessage(self.handle_, message::kNcLButtonDblClk, static_cast<std::uintptr_t>(hit), 0);
      } else {
        gtk_window_begin_move_drag(GTK_WINDOW(self.window_), button, screen_x, screen_y, time);
      }
      return;
    }
    if (hit >= hit::kLeft && hit <= hit::kBottomRight) {
      gtk_window_begin_resize_drag(GTK_WINDOW(self.window_), EdgeOfHit(hit), button, screen_x, screen_y, time);
    }
  }
};

// The registry keeps a plain pointer to the target, which must therefore live as long as the
// handle is registered.
Window::Window(MessageTarget& target, const WindowOptions& options) : target_(target), decorated_(options.decorated) {
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  handle_ = RegisterTarget(target_);
  gtk_window_set_decorated(GTK_WINDOW(window_), options.decorated ? TRUE : FALSE);
  gtk_window_set_resizable(GTK_WINDOW(window_), options.resizable ? TRUE : FALSE);
  if (options.rgba) {
    // The visual has to be set before the window is realized. Without an RGBA visual the window
    // simply keeps the default one.
    if (GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(window_)); visual != nullptr) {
      gtk_widget_set_visual(window_, visual);
      gtk_widget_set_app_paintable(window_, TRUE);
    }
  }
  if (options.notification) {
    gtk_window_set_type_hint(GTK_WINDOW(window_), GDK_WINDOW_TYPE_HINT_NOTIFICATION);
    gtk_window_set_skip_taskbar_hint(GTK_WINDOW(window_), TRUE);
    gtk_window_set_skip_pager_hint(GTK_WINDOW(window_), TRUE);
  }
  if (!options.focusable) {
    gtk_window_set_accept_focus(GTK_WINDOW(window_), FALSE);
    gtk_window_set_focus_on_map(GTK_WINDOW(window_), FALSE);
  }
  if (options.keep_above) gtk_window_set_keep_above(GTK_WINDOW(window_), TRUE);
  if (options.owner != nullptr && options.owner->Widget() != nullptr) {
    gtk_window_set_transient_for(GTK_WINDOW(window_), GTK_WINDOW(options.owner->Widget()));
  }
  g_signal_connect(window_, "delete-event", G_CALLBACK(WindowSignals::Delete), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(WindowSignals::Destroyed), this);
  g_signal_connect(window_, "configure-event", G_CALLBACK(WindowSignals::Configure), this);
  g_signal_connect(window_, "window-state-event", G_CALLBACK(WindowSignals::State), this);
  g_signal_connect(window_, "notify::is-active", G_CALLBACK(WindowSignals::Active), this);
  g_signal_connect(window_, "key-press-event", G_CALLBACK(WindowSignals::Key), this);
  // Gives rect_ a size to work with before the first configure event, for instance when Center is
  // called on a window not yet shown.
  gtk_window_get_size(GTK_WINDOW(window_), &rect_.width, &rect_.height);
  press_ = gtk_gesture_multi_press_new(window_);
  gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(press_), GDK_BUTTON_PRIMARY);
  // In the capture phase the gesture sees a press before the child widgets do, which lets Pressed
  // claim it for the frame.
  gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(press_), GTK_PHASE_CAPTURE);
  g_signal_connect(press_, "pressed", G_CALLBACK(WindowSignals::Pressed), this);
  // Sent last, with the handle registered and the signals connected, but still inside the
  // constructor: whoever creates the Window does not have the finished object yet.
  SendMessage(handle_, message::kCreate, 0, 0);
}

Window::~Window() { Forget(); }

void Window::Forget() {
  if (press_ != nullptr) g_object_unref(std::exchange(press_, nullptr));
  if (window_ == nullptr) return;
  GtkWidget* window = std::exchange(window_, nullptr);
  // Disconnecting first means that the destroy below does not reach Destroyed: the target gets no
  // kDestroy, and the handle has to be unregistered here.
  g_signal_handlers_disconnect_by_data(window, this);
  UnregisterTarget(handle_);
  gtk_widget_destroy(window);
}

// Leaves the signals connected, unlike Forget, so the target gets kDestroy and Destroyed then
// clears window_ and drops the handle.
void Window::Destroy() {
  if (window_ != nullptr) gtk_widget_destroy(window_);
  if (press_ != nullptr) g_object_unref(std::exchange(press_, nullptr));
}

void Window::StackBelow(const Window& sibling) {
  if (window_ == nullptr || sibling.window_ == nullptr) return;
  // A widget has a GdkWindow only once it is realized; until both have one, the call changes
  // nothing.
  GdkWindow* self = gtk_widget_get_window(window_);
  GdkWindow* other = gtk_widget_get_window(sibling.window_);
  if (self != nullptr && other != nullptr) gdk_window_restack(self, other, FALSE);
}

void Window::SetContent(GtkWidget* child) {
  if (window_ == nullptr) return;
  // A GtkBin holds a single child, so the old one must be out before the new one goes in. Removing
  // it drops the container's reference, which destroys the child unless someone else holds one.
  if (GtkWidget* old = gtk_bin_get_child(GTK_BIN(window_)); old != nullptr) {
    gtk_container_remove(GTK_CONTAINER(window_), old);
  }
  if (child != nullptr) gtk_container_add(GTK_CONTAINER(window_), child);
  FitContent();
}

void Window::SetTitle(std::string_view utf8) {
  // A string_view need not end in a zero byte, which GTK requires, hence the copy.
  if (window_ != nullptr) gtk_window_set_title(GTK_WINDOW(window_), std::string(utf8).c_str());
}

void Window::SetDecorated(bool decorated) {
  // Pressed reads this flag, so removing the decoration also turns on the hit test for moving and
  // resizing.
  decorated_ = decorated;
  if (window_ != nullptr) gtk_window_set_decorated(GTK_WINDOW(window_), decorated ? TRUE : FALSE);
}

void Window::SetResizable(bool resizable) {
  if (window_ != nullptr) gtk_window_set_resizable(GTK_WINDOW(window_), resizable ? TRUE : FALSE);
}

void Window::SetMinimumSize(int width, int height) {
  if (window_ == nullptr) return;
  GdkGeometry geometry{};
  geometry.min_width = width;
  geometry.min_height = height;
  // Only the minimum size is flagged as set; GTK ignores the other, zeroed fields.
  gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &geometry, GDK_HINT_MIN_SIZE);
}

void Window::Show() {
  if (window_ != nullptr) gtk_widget_show_all(window_);
}

void Window::Hide() {
  if (window_ != nullptr) gtk_widget_hide(window_);
}

bool Window::IsVisible() const { return window_ != nullptr && gtk_widget_get_visible(window_); }

void Window::Enable(bool enabled) {
  // Without a real change there is no kEnable message, so repeated calls are harmless to the
  // target.
  if (window_ == nullptr || IsEnabled() == enabled) return;
  gtk_widget_set_sensitive(window_, enabled ? TRUE : FALSE);
  SendMessage(handle_, message::kEnable, enabled ? 1 : 0, 0);
}

bool Window::IsEnabled() const { return window_ != nullptr && gtk_widget_get_sensitive(window_); }

void Window::Present() {
  if (window_ != nullptr) gtk_window_present(GTK_WINDOW(window_));
}

void Window::SetKeepAbove(bool above) {
  if (window_ != nullptr) gtk_window_set_keep_above(GTK_WINDOW(window_), above ? TRUE : FALSE);
}

bool Window::IsActive() const { return window_ != nullptr && gtk_window_is_active(GTK_WINDOW(window_)); }

void Window::Maximize() {
  if (window_ != nullptr) gtk_window_maximize(GTK_WINDOW(window_));
}

void Window::Minimize() {
  if (window_ != nullptr) gtk_window_iconify(GTK_WINDOW(window_));
}

void Window::Restore() {
  if (window_ == nullptr) return;
  // Both states are undone, so a window minimized while maximized comes back at its normal size.
  gtk_window_unmaximize(GTK_WINDOW(window_));
  gtk_window_deiconify(GTK_WINDOW(window_));
}

bool Window::IsMaximized() const { return window_ != nullptr && gtk_window_is_maximized(GTK_WINDOW(window_)); }

// GTK 3 has no query for this, so the answer is the one from the last state event and follows a
// Minimize call only once that event has arrived.
bool Window::IsMinimized() const { return (window_state_ & GDK_WINDOW_STATE_ICONIFIED) != 0; }

Rect Window::WindowRect() const { return rect_; }

Rect Window::ClientRect() const {
  const Rect rect = WindowRect();
  return Rect{0, 0, rect.width, rect.height};
}

void Window::MoveWindow(const Rect& rect) {
  if (window_ == nullptr) return;
  const Rect before = rect_;
  // Stored at once, without waiting for the configure event, so a Center right after it uses the
  // new size. GTK accepts only positive sizes: a width of 0 becomes 1.
  rect_ = Rect{rect.x, rect.y, std::max(1, rect.width), std::max(1, rect.height)};
  gtk_window_move(GTK_WINDOW(window_), rect_.x, rect_.y);
  // A window that only moves keeps its content's size: nothing is laid out again.
  if (rect_.width == before.width && rect_.height == before.height) return;
  gtk_window_resize(GTK_WINDOW(window_), rect_.width, rect_.height);
  FitContent();
}

void Window::FitContent() {
  // A window that is not resizable takes the size its content asks for.
  if (window_ == nullptr || gtk_window_get_resizable(GTK_WINDOW(window_))) return;
  if (GtkWidget* child = gtk_bin_get_child(GTK_BIN(window_)); child != nullptr) {
    // The request on the child is what gives such a window its size, so it is renewed when the
    // size or the content changes.
    gtk_widget_set_size_request(child, rect_.width, rect_.height);
  }
}

// An 400 by 300 window in an area of 1920 by 1080 at 0,0 lands at 760,390. One larger than its
// owner sticks out evenly: 400 wide over an owner 200 wide at x 300 gives x 200. The size stays
// the same, so MoveWindow only moves.
void Window::Center(const Window* owner) {
  const Rect area = owner != nullptr && owner->IsAlive() ? owner->WindowRect() : WorkArea();
  const Rect rect = WindowRect();
  MoveWindow(
      Rect{area.x + (area.width - rect.width) / 2, area.y + (area.height - rect.height) / 2, rect.width, rect.height});
}

}  // namespace platform::ui

// The tray icon as an XEmbed icon (GtkStatusIcon) in the display's system
// tray, for desktops that have no StatusNotifierWatcher. GtkStatusIcon is
// deprecated in GTK 3 and still the one XEmbed icon GTK has: this file alone
// uses it.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

#include "platform/tray/tray_icon.h"

#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <functional>
#include <string>
#include <utility>

namespace platform::tray {
namespace {

// Whether a system tray owns the screen's selection.
bool SystemTrayServes() {
  GdkDisplay* display = gdk_display_get_default();
  // The tray selection is an X11 notion; on another display, such as Wayland, the Xlib calls below
  // would have no connection to work on.
  if (display == nullptr || !GDK_IS_X11_DISPLAY(display)) return false;
  Display* xdisplay = gdk_x11_display_get_xdisplay(display);
  // The selection is named per screen: screen 0 gives _NET_SYSTEM_TRAY_S0.
  const std::string name = "_NET_SYSTEM_TRAY_S" + std::to_string(DefaultScreen(xdisplay));
  return XGetSelectionOwner(xdisplay, XInternAtom(xdisplay, name.c_str(), False)) != None;
}

// Copies the icon into a new pixbuf that the caller must unref. It reads width * height * 4 bytes
// without checking, so SetIcon compares the sizes first.
GdkPixbuf* PixbufOf(const IconImage& icon) {
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, icon.width, icon.height);
  if (pixbuf == nullptr) return nullptr;
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  guint8* pixels = gdk_pixbuf_get_pixels(pixbuf);
  for (int y = 0; y < icon.height; ++y) {
    for (int x = 0; x < icon.width; ++x) {
      const auto from = static_cast<std::size_t>(y * icon.width + x) * 4;
      // Rows in the pixbuf may be padded, so the target steps by its stride while the source is
      // packed.
      guint8* to = pixels + static_cast<std::ptrdiff_t>(y) * stride + static_cast<std::ptrdiff_t>(x) * 4;
      // ARGB becomes RGBA: the bytes FF 10 20 30 are stored as 10 20 30 FF.
      to[0] = icon.argb[from + 1];
      to[1] = icon.argb[from + 2];
      to[2] = icon.argb[from + 3];
      to[3] = icon.argb[from];
    }
  }
  return pixbuf;
}

// Wraps one GtkStatusIcon and turns its signals into messages posted to the target window. A right
// click does not open the menu by itself: it is posted, and the program answers by calling
// PopupMenu. The signal handlers hold a plain pointer to this object, so it must stay at its
// address until the destructor disconnects them.
class GtkStatusIconTray final : public TrayIcon {
 public:
  // With `embedded`, it waits for a system tray to start and tells once it docked.
  GtkStatusIconTray(const TrayTarget& target, const IconImage& icon, const std::string& tooltip,
                    std::function<void()> embedded = {})
      : target_(target), icon_(gtk_status_icon_new()), embedded_(std::move(embedded)), waiting_(embedded_ != nullptr) {
    SetIcon(icon);
    SetTooltip(tooltip);
    g_signal_connect(icon_, "activate", G_CALLBACK(OnActivate), this);
    g_signal_connect(icon_, "popup-menu", G_CALLBACK(OnPopupMenu), this);
    // Connected before the icon is made visible, so the docking that may follow is not missed.
    if (waiting_) g_signal_connect(icon_, "notify::embedded", G_CALLBACK(OnEmbeddedChanged), this);
    gtk_status_icon_set_visible(icon_, TRUE);
  }

  ~GtkStatusIconTray() override {
    // The handlers go first, because hiding the icon can change its embedded state and would
    // otherwise call into an object being destroyed.
    g_signal_handlers_disconnect_by_data(icon_, this);
    gtk_status_icon_set_visible(icon_, FALSE);
    g_object_unref(icon_);
    DropMenu();
  }

  void SetIcon(const IconImage& icon) override {
    // An image whose bytes do not match its size is ignored and the old icon stays. A 22 by 22
    // icon needs 22 * 22 * 4 = 1936 bytes.
    if (icon.width <= 0 || icon.argb.size() != static_cast<std::size_t>(icon.width * icon.height) * 4) return;
    GdkPixbuf* pixbuf = PixbufOf(icon);
    if (pixbuf == nullptr) return;
    gtk_status_icon_set_from_pixbuf(icon_, pixbuf);
    // The status icon keeps its own reference to the pixbuf, so ours is released at once.
    g_object_unref(pixbuf);
  }

  void SetTooltip(const std::string& text) override {
    gtk_status_icon_set_tooltip_text(icon_, text.c_str());
    gtk_status_icon_set_title(icon_, text.c_str());
  }

  // Nothing to store: the menu to show comes with each PopupMenu call.
  void SetMenu(const Menu&) override {}

  void PopupMenu(const Menu& menu) override {
    // The previous menu is kept until the next popup or the destructor, since its items may still
    // send "activate" after this method has returned.
    DropMenu();
    menu_ = gtk_menu_new();
    // Takes a reference of our own, which DropMenu gives back after destroying the widget.
    g_object_ref_sink(menu_);
    for (const MenuItem& item : menu.items) {
      GtkWidget* entry =
          item.separator ? gtk_separator_menu_item_new() : gtk_menu_item_new_with_mnemonic(item.label.c_str());
      gtk_widget_set_sensitive(entry, item.enabled ? TRUE : FALSE);
      if (!item.separator) {
        // The command travels in the entry's data pointer, where OnItem reads it back. Separators
        // get neither command nor handler.
        g_object_set_data(G_OBJECT(entry), "command", GUINT_TO_POINTER(item.id));
        g_signal_connect(entry, "activate", G_CALLBACK(OnItem), this);
      }
      gtk_menu_shell_append(GTK_MENU_SHELL(menu_), entry);
    }
    gtk_widget_show_all(menu_);
    // Uses the button and time saved by OnPopupMenu, because the press is no longer the current
    // event by now. Before any press the time is 0 and the current event's time is used.
    gtk_menu_popup(GTK_MENU(menu_), nullptr, nullptr, gtk_status_icon_position_menu, icon_, button_,
                   time_ != 0 ? time_ : gtk_get_current_event_time());
  }

  const char* Kind() const override { return "GtkStatusIcon"; }
  bool Waiting() const override { return waiting_; }
  std::string Awaits() const override { return waiting_ ? "a system tray" : ""; }

 private:
  static void OnEmbeddedChanged(GtkStatusIcon* icon, GParamSpec*, gpointer data) {
    auto& self = *static_cast<GtkStatusIconTray*>(data);
    // The property also changes when the icon leaves a tray; only the first docking counts.
    if (!self.waiting_ || gtk_status_icon_is_embedded(icon) == FALSE) return;
    // Cleared before the callback, so that code asking Waiting() from inside it already gets
    // false.
    self.waiting_ = false;
    self.embedded_();
  }

  static void OnActivate(GtkStatusIcon*, gpointer data) {
    const auto& self = *static_cast<GtkStatusIconTray*>(data);
    platform::ui::PostMessage(self.target_.window, self.target_.notify_message, self.target_.icon_id, kLeftButtonUp);
  }

  static void OnPopupMenu(GtkStatusIcon*, guint button, guint activate_time, gpointer data) {
    auto& self = *static_cast<GtkStatusIconTray*>(data);
    // The menu pops up later, from the program's answer, for this press.
    self.button_ = button;
    self.time_ = activate_time;
    platform::ui::PostMessage(self.target_.window, self.target_.notify_message, self.target_.icon_id, kRightButtonUp);
  }

  static void OnItem(GtkMenuItem* entry, gpointer data) {
    const auto& self = *static_cast<GtkStatusIconTray*>(data);
    const auto command = GPOINTER_TO_UINT(g_object_get_data(G_OBJECT(entry), "command"));
    platform::ui::PostMessage(self.target_.window, kCommandMessage, command, 0);
  }

  // Does nothing without a menu, so it can be called before the first popup and again from the
  // destructor.
  void DropMenu() {
    if (menu_ == nullptr) return;
    gtk_widget_destroy(menu_);
    g_object_unref(std::exchange(menu_, nullptr));
  }

  const TrayTarget target_;
  GtkStatusIcon* icon_;
  const std::function<void()> embedded_;
  bool waiting_;
  GtkWidget* menu_ = nullptr;
  guint button_ = 0;
  guint32 time_ = 0;
};

}  // namespace

std::unique_ptr<TrayIcon> AddGtkStatusIcon(const TrayTarget& target, const IconImage& icon, const std::string& tooltip,
                                           const Menu&) {
  // Without a running tray the icon would not be shown, so the caller gets null and can try
  // something else.
  if (!SystemTrayServes()) return nullptr;
  return std::make_unique<GtkStatusIconTray>(target, icon, tooltip);
}

std::unique_ptr<TrayIcon> AddGtkStatusIconForLaterTray(const TrayTarget& target, const IconImage& icon,
                                                       const std::string& tooltip, std::function<void()> embedded) {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr || !GDK_IS_X11_DISPLAY(display)) return nullptr;
  // GTK's tray icon watches the screen's tray selection and docks when a tray takes it.
  return std::make_unique<GtkStatusIconTray>(target, icon, tooltip, std::move(embedded));
}

}  // namespace platform::tray

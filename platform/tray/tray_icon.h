#pragma once

#include "platform/tray/icon_image.h"
#include "platform/tray/menu.h"
#include "platform/ui/messages.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace platform::tray {

// The messages a tray icon posts (any thread) about the user's actions.
inline constexpr std::intptr_t kLeftButtonUp = 0x0202;   // WM_LBUTTONUP: the icon was clicked
inline constexpr std::intptr_t kRightButtonUp = 0x0205;  // WM_RBUTTONUP: its menu was asked for
inline constexpr std::uint32_t kCommandMessage = platform::ui::message::kCommand;  // wParam: the chosen item's id
inline constexpr std::uint32_t kMenuOpening = 0x0117;  // WM_INITMENUPOPUP: a host is about to show the menu

// Where the icon reports: clicks as `notify_message` (wParam the icon id,
// lParam kLeftButtonUp or kRightButtonUp), items as kCommandMessage, a menu
// about to open as kMenuOpening.
struct TrayTarget {
  std::string id;  // the icon's name for hosts
  platform::ui::WindowHandle window = 0;
  std::uint32_t notify_message = 0;
  std::uintptr_t icon_id = 0;
};

// An icon in the desktop's notification area, with its tooltip and menu.
// Removed when the object goes. GTK thread only.
class TrayIcon {
 public:
  virtual ~TrayIcon() = default;

  virtual void SetIcon(const IconImage& icon) = 0;
  // The tooltip (an item's title too).
  virtual void SetTooltip(const std::string& text) = 0;
  // The menu hosts show, with its items' states.
  virtual void SetMenu(const Menu& menu) = 0;
  // Shows the menu at the pointer where the program shows it itself; a
  // StatusNotifierItem host shows its menu on its own.
  virtual void PopupMenu(const Menu& menu) = 0;
  // "StatusNotifierItem" or "GtkStatusIcon".
  virtual const char* Kind() const = 0;
  // No host shows it yet: a StatusNotifierItem that no watcher took (it is
  // taken once one starts), an icon waiting for a notification area to start.
  virtual bool Waiting() const { return false; }
  // While it waits, what would take it, in words ("a system tray").
  virtual std::string Awaits() const { return {}; }
};

// The icon as the desktop takes one: a StatusNotifierItem (with our own
// menu over D-Bus) when a StatusNotifierWatcher owns its name on the user's
// session bus and registers us; else an XEmbed icon (GtkStatusIcon) when a
// system tray owns its selection on the display; else an icon that waits for
// both, and goes to whichever starts first (a panel's watcher, a system
// tray); none when neither could ever take it (no session bus, no X11).
std::unique_ptr<TrayIcon> AddTrayIcon(const TrayTarget& target, const IconImage& icon, const std::string& tooltip,
                                      const Menu& menu);

// The two kinds; null when theirs is not served. A StatusNotifierItem is
// served whenever the session bus lets us: it registers with every watcher
// that takes the name from then on, and waits (bounded) for the one there
// now; `taken` (any thread) hears of each registration.
std::unique_ptr<TrayIcon> AddStatusNotifierItem(const TrayTarget& target, const IconImage& icon,
                                                const std::string& tooltip, const Menu& menu,
                                                std::function<void()> taken = {});
std::unique_ptr<TrayIcon> AddGtkStatusIcon(const TrayTarget& target, const IconImage& icon, const std::string& tooltip,
                                           const Menu& menu);
// An XEmbed icon that waits for a system tray to start and docks in it then;
// `embedded` (GTK thread) hears of it. Null where the display is not X11.
std::unique_ptr<TrayIcon> AddGtkStatusIconForLaterTray(const TrayTarget& target, const IconImage& icon,
                                                       const std::string& tooltip, std::function<void()> embedded);

}  // namespace platform::tray

#pragma once

#include "platform/tray/tray_icon.h"

#include <atomic>
#include <memory>

namespace platform::tray {

// Where a waiting StatusNotifierItem says, on its bus's thread, that a
// watcher took it: the window of the icon that waits, once there is one.
class HostRelay {
 public:
  void SendTo(platform::ui::WindowHandle window) { window_.store(window); }
  void Tell() const;

 private:
  std::atomic<platform::ui::WindowHandle> window_{0};
};

// The icon while no notification area serves it: a StatusNotifierItem that
// waits for a watcher (null without a session bus) and an XEmbed icon that
// waits for a system tray. The first one taken stays, the other goes. Null
// when neither can wait (no session bus, and a display that is not X11).
std::unique_ptr<TrayIcon> WaitForFirstHost(std::unique_ptr<TrayIcon> item, const std::shared_ptr<HostRelay>& relay,
                                           const TrayTarget& target, const IconImage& icon,
                                           const std::string& tooltip, const Menu& menu);

}  // namespace platform::tray

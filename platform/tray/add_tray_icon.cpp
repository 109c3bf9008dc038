/*
 * Picks the tray icon by falling back: a StatusNotifierItem already served, then a docked XEmbed
 * icon, then one that waits for the first host; the relay lets the item report before the waiting
 * window exists.
 */
#include "platform/tray/first_host_tray_icon.h"

namespace platform::tray {

std::unique_ptr<TrayIcon> AddTrayIcon(const TrayTarget& target, const IconImage& icon, const std::string& tooltip,
                                      const Menu& menu) {
  const auto relay = std::make_shared<HostRelay>();
  auto item = AddStatusNotifierItem(target, icon, tooltip, menu, [relay] { relay->Tell(); });
  if (item && !item->Waiting()) return item;
  if (auto xembed = AddGtkStatusIcon(target, icon, tooltip, menu)) return xembed;
  return WaitForFirstHost(std::move(item), relay, target, icon, tooltip, menu);
}

}  // namespace platform::tray

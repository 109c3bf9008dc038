#include "platform/tray/tray_icon.h"

namespace platform::tray {

std::unique_ptr<TrayIcon> AddTrayIcon(const TrayTarget& target, const IconImage& icon, const std::string& tooltip,
                                      const Menu& menu) {
  auto item = AddStatusNotifierItem(target, icon, tooltip, menu);
  if (item && !item->Waiting()) return item;
  if (auto xembed = AddGtkStatusIcon(target, icon, tooltip, menu)) return xembed;
  return item;
}

}  // namespace platform::tray

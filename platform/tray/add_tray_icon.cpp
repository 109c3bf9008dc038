#include "platform/tray/tray_icon.h"

namespace platform::tray {

std::unique_ptr<TrayIcon> AddTrayIcon(const TrayTarget& target, const IconImage& icon, const std::string& tooltip,
                                      const Menu& menu) {
  if (auto item = AddStatusNotifierItem(target, icon, tooltip, menu)) return item;
  return AddGtkStatusIcon(target, icon, tooltip, menu);
}

}  // namespace platform::tray

#include "client/ui_lib/accessibility_hooks.h"

#include "client/ui_lib/qv_htm_base.h"

void NotifyWinEvent(std::uint32_t, platform::ui::WindowHandle, std::int32_t, std::uint32_t) {}

void AccessibilityRefresh(QvHtm_Base& host) { host.accessibility_dirty = false; }

std::intptr_t HtmlWindowGetObject(QvHtm_Base& host, std::uint32_t, std::int32_t object_id, bool& initialised) {
  if (object_id == OBJID_CLIENT && !initialised) {
    if (const auto root = host.GetRootElement()) root.SetAttribute("role", "panel");
    initialised = true;
  }
  return 0;
}

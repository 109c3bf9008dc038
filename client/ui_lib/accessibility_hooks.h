#pragma once

#include "platform/ui/messages.h"

#include <cstdint>

class QvHtm_Base;

// Where the accessibility bridge joins the library. The bridge (accessible
// objects per element, events for screen readers) arrives with its own
// issue; until then these keep the library's calls in place and do nothing
// beyond clearing the host's mark.
inline constexpr std::uint32_t EVENT_OBJECT_CREATE = 0x8000;
inline constexpr std::uint32_t EVENT_OBJECT_FOCUS = 0x8005;
inline constexpr std::uint32_t EVENT_OBJECT_SELECTION = 0x8006;
inline constexpr std::uint32_t EVENT_SYSTEM_MENUPOPUPSTART = 0x0006;
inline constexpr std::uint32_t EVENT_SYSTEM_MENUPOPUPEND = 0x0007;

void NotifyWinEvent(std::uint32_t event, platform::ui::WindowHandle window, std::int32_t object, std::uint32_t child);
inline constexpr std::int32_t OBJID_CLIENT = -4;
// A window's request for an accessible object: the root's (OBJID_CLIENT) or
// an element's by UID. Until the bridge exists there is none (0); the first
// client request still marks the root as a panel and the window initialised.
std::intptr_t HtmlWindowGetObject(QvHtm_Base& host, std::uint32_t flags, std::int32_t object_id, bool& initialised);
// Refreshes the accessible objects of a host's document when it is marked.
void AccessibilityRefresh(QvHtm_Base& host);

#pragma once

#include "client/ui_lib/acc_server.h"
#include "platform/ui/messages.h"

#include <cstdint>
#include <memory>

class QvHtm_Base;

// Where the library tells screen readers about its pages: events of
// accessible objects (by window and element UID) and the window's answer to
// a request for its object.
inline constexpr std::uint32_t EVENT_OBJECT_CREATE = 0x8000;
inline constexpr std::uint32_t EVENT_OBJECT_SHOW = 0x8002;
inline constexpr std::uint32_t EVENT_OBJECT_HIDE = 0x8003;
inline constexpr std::uint32_t EVENT_OBJECT_FOCUS = 0x8005;
inline constexpr std::uint32_t EVENT_OBJECT_SELECTION = 0x8006;
inline constexpr std::uint32_t EVENT_OBJECT_NAMECHANGE = 0x800C;
inline constexpr std::uint32_t EVENT_SYSTEM_MENUPOPUPSTART = 0x0006;
inline constexpr std::uint32_t EVENT_SYSTEM_MENUPOPUPEND = 0x0007;
inline constexpr std::int32_t OBJID_CLIENT = -4;
// A request for a window's accessible object.
inline constexpr std::uint32_t WM_GETOBJECT = 0x003D;

// Hands the event to the toolkit's accessible of the element (when one was
// made for it); nothing otherwise.
void NotifyWinEvent(std::uint32_t event, platform::ui::WindowHandle window, std::int32_t object, std::uint32_t child);
// A window's request for an accessible object: the root's (OBJID_CLIENT),
// building the page's objects at the first request, or an element's by UID.
// The answer is the toolkit accessible of the object, 0 for none.
std::intptr_t HtmlWindowGetObject(QvHtm_Base& host, std::uint32_t flags, std::int32_t object_id, bool& initialised);
// The page changed (a frame's document loaded, a dialog's content shown):
// a reader's built objects are built again at once and the reader told of
// changed children and names, as FollowPageChanges does; without them every
// object's children are dropped and the window builds them at the next
// request (nothing is walked while no object exists).
void AccessibilityRefresh(QvHtm_Base& host);
// Once a reader's objects are built, the tree follows the page: after any
// change of the document (a pane opened, a state shown, a value chosen) the
// objects are refreshed and built again at once, and a reader hears of each
// object whose children or name changed.
void FollowPageChanges(QvHtm_Base& host);

// The objects of the elements with roles under the element, not below push buttons.
void MakeElementTreeAccessible(const platform::htmlkit::Element& element);
void MakeElementAccessible(const platform::htmlkit::Element& element);
void RefreshAccessibleChildren(AccServer& object);
// The window's access keys, assigned and shown, to be announced as shortcuts.
void EnableAccessKeysForWindow(QvHtm_Base& host);
// The window facts of a host, asked of it by handle (it may be gone); none without a host.
std::shared_ptr<AccWindow> AccWindowOfHost(const QvHtm_Base* host);

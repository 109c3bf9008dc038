#pragma once

#include "platform/htmlkit/dom/element.h"

#include <cstdint>

// The accessibility numbers of the system: roles, state bits, child ids,
// navigation directions and the answers of accessible objects.
namespace msaa {
inline constexpr std::int32_t CHILDID_SELF = 0;

inline constexpr std::uint32_t ROLE_TITLEBAR = 1;
inline constexpr std::uint32_t ROLE_MENUBAR = 2;
inline constexpr std::uint32_t ROLE_SCROLLBAR = 3;
inline constexpr std::uint32_t ROLE_MENUPOPUP = 11;
inline constexpr std::uint32_t ROLE_MENUITEM = 12;
inline constexpr std::uint32_t ROLE_TOOLTIP = 13;
inline constexpr std::uint32_t ROLE_PANE = 16;
inline constexpr std::uint32_t ROLE_DIALOG = 18;
inline constexpr std::uint32_t ROLE_GROUPING = 20;
inline constexpr std::uint32_t ROLE_TOOLBAR = 22;
inline constexpr std::uint32_t ROLE_STATUSBAR = 23;
inline constexpr std::uint32_t ROLE_COLUMNHEADER = 27;
inline constexpr std::uint32_t ROLE_LINK = 30;
inline constexpr std::uint32_t ROLE_LIST = 33;
inline constexpr std::uint32_t ROLE_LISTITEM = 34;
inline constexpr std::uint32_t ROLE_PAGETAB = 37;
inline constexpr std::uint32_t ROLE_STATICTEXT = 41;
inline constexpr std::uint32_t ROLE_TEXT = 42;
inline constexpr std::uint32_t ROLE_PUSHBUTTON = 43;
inline constexpr std::uint32_t ROLE_CHECKBUTTON = 44;
inline constexpr std::uint32_t ROLE_RADIOBUTTON = 45;
inline constexpr std::uint32_t ROLE_COMBOBOX = 46;
inline constexpr std::uint32_t ROLE_PROGRESSBAR = 48;
inline constexpr std::uint32_t ROLE_SLIDER = 51;
inline constexpr std::uint32_t ROLE_BUTTONDROPDOWN = 56;
inline constexpr std::uint32_t ROLE_PAGETABLIST = 60;

inline constexpr std::uint32_t STATE_UNAVAILABLE = 0x1;
inline constexpr std::uint32_t STATE_SELECTED = 0x2;
inline constexpr std::uint32_t STATE_FOCUSED = 0x4;
inline constexpr std::uint32_t STATE_PRESSED = 0x8;
inline constexpr std::uint32_t STATE_CHECKED = 0x10;
inline constexpr std::uint32_t STATE_READONLY = 0x40;
inline constexpr std::uint32_t STATE_EXPANDED = 0x200;
inline constexpr std::uint32_t STATE_COLLAPSED = 0x400;
inline constexpr std::uint32_t STATE_INVISIBLE = 0x8000;
inline constexpr std::uint32_t STATE_OFFSCREEN = 0x10000;
inline constexpr std::uint32_t STATE_FOCUSABLE = 0x100000;
inline constexpr std::uint32_t STATE_SELECTABLE = 0x200000;
inline constexpr std::uint32_t STATE_LINKED = 0x400000;
inline constexpr std::uint32_t STATE_TRAVERSED = 0x800000;

inline constexpr std::int32_t NAVDIR_UP = 1;
inline constexpr std::int32_t NAVDIR_DOWN = 2;
inline constexpr std::int32_t NAVDIR_LEFT = 3;
inline constexpr std::int32_t NAVDIR_RIGHT = 4;
inline constexpr std::int32_t NAVDIR_NEXT = 5;
inline constexpr std::int32_t NAVDIR_PREVIOUS = 6;
inline constexpr std::int32_t NAVDIR_FIRSTCHILD = 7;
inline constexpr std::int32_t NAVDIR_LASTCHILD = 8;

inline constexpr std::uint32_t SELFLAG_VALID = 4;  // flags from this one on are refused

// The answers of accessible objects.
enum class HResult : std::uint32_t {
  kOk = 0,
  kFalse = 1,
  kNotImplemented = 0x80004001,
  kNoInterface = 0x80004002,
  kOutOfMemory = 0x8007000E,
  kInvalidArgument = 0x80070057,
  kMemberNotFound = 0x80020003,
  kDisconnected = 0x80010108,
};
}  // namespace msaa

// The role of an element: the first rule that applies (class names, control
// types, "href", "role", kit states, attributes); 0 for none.
std::uint32_t AccessibleRoleOfElement(const platform::htmlkit::Element& element);
// The state bits the kit's states, enabledness and visibility of an element give.
std::uint32_t AccessibleStateOfElement(const platform::htmlkit::Element& element, bool window_has_focus);

#pragma once

#include "platform/dbus/bus.h"
#include "platform/tray/menu.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// com.canonical.dbusmenu: a tray icon's menu as StatusNotifierItem hosts read
// it. Item 0 is the root; every other item's id is its command, a separator's
// id is kSeparatorIds plus its place.
namespace platform::tray::dbusmenu {

inline constexpr char kInterface[] = "com.canonical.dbusmenu";
inline constexpr char kPath[] = "/MenuBar";
inline constexpr std::int32_t kSeparatorIds = 0x10000;

// What one call may name, past which it gets LimitsExceeded: the ids of a
// group (GetGroupProperties, AboutToShowGroup, EventGroup's events) and the
// property names asked of each item (GetGroupProperties, GetLayout). The menu
// has a handful of items and properties; a host asks for no more.
inline constexpr std::size_t kMaxIdsPerCall = 256;
inline constexpr std::size_t kMaxPropertyNames = 32;

// What a call asks of the program; the caller posts it.
struct MenuActions {
  std::optional<std::uint32_t> clicked;  // an enabled item's command
  bool opening = false;                  // the menu is about to show
};

// Answers one call over a copy of the menu (its layout revision given):
// GetLayout, GetGroupProperties, GetProperty, Event, EventGroup, AboutToShow,
// AboutToShowGroup. Anything it does not know (an item, an event, an
// argument) and a call past the bounds get an error and ask nothing.
platform::dbus::MethodReply HandleCall(const Menu& menu, std::uint32_t revision,
                                       const platform::dbus::MethodCallInfo& call, MenuActions& actions);

// The interface with its properties and signals; the handlers answer through
// `handle` (on the connection's thread).
platform::dbus::ExportedInterface Interface(
    std::function<platform::dbus::MethodReply(const platform::dbus::MethodCallInfo& call)> handle);

// What a host must hear when the menu changes: the signals' arguments.
struct MenuChange {
  bool layout = false;  // items, labels or their order changed: LayoutUpdated
  // Items whose enabled state alone changed: ItemsPropertiesUpdated.
  std::vector<platform::dbus::OutValue> updated_properties;
};
MenuChange Compare(const Menu& before, const Menu& after);
// ItemsPropertiesUpdated's two arguments for the changed items.
std::vector<platform::dbus::OutValue> PropertiesUpdatedArguments(const MenuChange& change);

}  // namespace platform::tray::dbusmenu

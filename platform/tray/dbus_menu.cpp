/*
 * Answers a tray host's menu calls from a flat Menu and works out which signals a changed menu
 * needs. HandleCall passes a call to Dispatch, whose helpers check the argument types, build the
 * reply and note clicks or openings in MenuActions for the caller to act on. Interface describes
 * the same methods, all bound to one handler, while Compare and PropertiesUpdatedArguments serve
 * the signals. Nothing is kept between calls: the menu and its revision come in with each one.
 */
#include "platform/tray/dbus_menu.h"

#include <algorithm>
#include <string>
#include <utility>

namespace platform::tray::dbusmenu {
namespace {

using platform::dbus::MethodCallInfo;
using platform::dbus::MethodReply;
using platform::dbus::OutValue;
using platform::dbus::Value;

constexpr char kInvalidArgs[] = "org.freedesktop.DBus.Error.InvalidArgs";
constexpr std::int32_t kRoot = 0;

// The refusal for wrong argument types or counts and for unknown items; its error name is what
// makes HandleCall drop the actions.
MethodReply Invalid(std::string why) { return MethodReply::Error(kInvalidArgs, std::move(why)); }

// Callers check the bound before they build anything, so an oversized request costs no more than
// its parsed arguments.
MethodReply TooMany(const char* what, std::size_t bound) {
  return MethodReply::Error(platform::dbus::kLimitsExceeded,
                            std::string("more than ") + std::to_string(bound) + " " + what + " in one call");
}

// A separator has no command to be known by, so its id comes from its place: at index 2 it is
// 0x10000 + 2 = 65538. Moving a separator therefore changes its id.
std::int32_t IdOf(const Menu& menu, std::size_t index) {
  const MenuItem& item = menu.items[index];
  return item.separator ? kSeparatorIds + static_cast<std::int32_t>(index) : static_cast<std::int32_t>(item.id);
}

// The item of an id; nothing for the root and for ids of no item.
std::optional<std::size_t> IndexOf(const Menu& menu, std::int32_t id) {
  // A linear search; if two items share an id, the first one answers for both.
  for (std::size_t index = 0; index < menu.items.size(); ++index) {
    if (IdOf(menu, index) == id) return index;
  }
  return std::nullopt;
}

// Callers test this before PropertiesOf or Node, which look the item up without checking.
bool Known(const Menu& menu, std::int32_t id) { return id == kRoot || IndexOf(menu, id).has_value(); }

// Every property of an item (or of the root).
std::vector<std::pair<std::string, OutValue>> PropertiesOf(const Menu& menu, std::int32_t id) {
  // The root is no entry of the menu's items; this property tells the host that it has children to
  // show.
  if (id == kRoot) return {{"children-display", OutValue::String("submenu")}};
  // The id must be known, since the result of IndexOf is dereferenced unchecked.
  const MenuItem& item = menu.items[*IndexOf(menu, id)];
  if (item.separator) return {{"type", OutValue::String("separator")}, {"visible", OutValue::Bool(true)}};
  return {{"label", OutValue::String(item.label)},
          {"enabled", OutValue::Bool(item.enabled)},
          {"visible", OutValue::Bool(true)}};
}

// An empty name list asks for every property. Names the item does not have are left out without an
// error, so asking a separator for "label" gives an empty dictionary.
OutValue PropertyDict(const Menu& menu, std::int32_t id, const std::vector<std::string>& names) {
  auto properties = PropertiesOf(menu, id);
  if (!names.empty()) {
    std::erase_if(properties,
                  [&](const auto& entry) { return std::find(names.begin(), names.end(), entry.first) == names.end(); });
  }
  return OutValue::Dict(std::move(properties));
}

// An empty array gives an empty list, which callers read as "all properties"; nothing at all means
// a wrong type, which they refuse. One entry that is not a string rejects the whole array.
std::optional<std::vector<std::string>> Strings(const Value& value) {
  const auto* list = value.AsList();
  if (value.type != 'a' || list == nullptr) return std::nullopt;
  std::vector<std::string> texts;
  for (const auto& entry : *list) {
    const auto* text = entry.type == 's' ? entry.AsText() : nullptr;
    if (text == nullptr) return std::nullopt;
    texts.push_back(*text);
  }
  return texts;
}

// As with Strings, an empty array is a valid answer and differs from the missing value that a
// wrong type gives.
std::optional<std::vector<std::int32_t>> Ids(const Value& value) {
  const auto* list = value.AsList();
  if (value.type != 'a' || list == nullptr) return std::nullopt;
  std::vector<std::int32_t> ids;
  for (const auto& entry : *list) {
    const auto id = entry.type == 'i' ? entry.AsInt32() : std::nullopt;
    if (!id) return std::nullopt;
    ids.push_back(*id);
  }
  return ids;
}

// An index past the end gives nothing, so callers need no length check against short argument
// lists. Surplus arguments are not noticed here; the callers compare the count themselves.
std::optional<std::int32_t> Int32At(const std::vector<Value>& arguments, std::size_t index) {
  return index < arguments.size() && arguments[index].type == 'i' ? arguments[index].AsInt32() : std::nullopt;
}

// Builds the (ia{sv}av) structure of a layout: id, properties, children. Children travel as
// variants because a D-Bus signature cannot name itself recursively.
OutValue Node(const Menu& menu, std::int32_t id, bool with_children, const std::vector<std::string>& names) {
  std::vector<OutValue> children;
  if (id == kRoot && with_children) {
    for (std::size_t index = 0; index < menu.items.size(); ++index) {
      // Passing false ends the recursion here: the menu has one level, so an item's own child
      // array stays empty.
      children.push_back(OutValue::Variant(Node(menu, IdOf(menu, index), false, names)));
    }
  }
  return OutValue::Struct(
      {OutValue::Int32(id), PropertyDict(menu, id, names), OutValue::Array("v", std::move(children))});
}

// One event; false when its item or name is unknown.
bool Event(const Menu& menu, std::int32_t id, const std::string& name, MenuActions& actions) {
  static const char* const kEvents[] = {"clicked", "hovered", "opened", "closed"};
  if (!Known(menu, id) ||
      std::none_of(std::begin(kEvents), std::end(kEvents), [&](const char* e) { return name == e; })) {
    return false;
  }
  // The other known events are accepted and ask nothing. A click on a separator or a disabled item
  // also counts as handled, but sets no command, so a host showing an outdated state cannot
  // trigger it. In a group with several good clicks the last one stays, as there is room for one
  // command.
  if (name == "clicked" && id != kRoot) {
    const MenuItem& item = menu.items[*IndexOf(menu, id)];
    if (!item.separator && item.enabled) actions.clicked = item.id;
  }
  return true;
}

// Replies with the revision and the tree below the parent, which may be a single item.
MethodReply GetLayout(const Menu& menu, std::uint32_t revision, const std::vector<Value>& arguments) {
  const auto parent = Int32At(arguments, 0);
  const auto depth = Int32At(arguments, 1);
  // The count is checked here alone; without exactly three arguments names stays empty and the
  // call is refused below.
  const auto names = arguments.size() == 3 ? Strings(arguments[2]) : std::nullopt;
  if (!parent || !depth || !names) return Invalid("GetLayout takes (i parentId, i recursionDepth, as propertyNames)");
  if (names->size() > kMaxPropertyNames) return TooMany("property names", kMaxPropertyNames);
  if (!Known(menu, *parent)) return Invalid("no such item");
  // Depth 0 leaves the children out. Any other value, such as 1 or -1 for no limit, gives the same
  // tree, as there is nothing below the first level.
  return MethodReply{{OutValue::Uint32(revision), Node(menu, *parent, *depth != 0, *names)}, {}, {}};
}

MethodReply GetGroupProperties(const Menu& menu, const std::vector<Value>& arguments) {
  const auto ids = arguments.size() == 2 ? Ids(arguments[0]) : std::nullopt;
  const auto names = arguments.size() == 2 ? Strings(arguments[1]) : std::nullopt;
  if (!ids || !names) return Invalid("GetGroupProperties takes (ai ids, as propertyNames)");
  // The bound applies to the ids the host sent, before an empty list is widened to the whole menu.
  if (ids->size() > kMaxIdsPerCall) return TooMany("ids", kMaxIdsPerCall);
  if (names->size() > kMaxPropertyNames) return TooMany("property names", kMaxPropertyNames);
  std::vector<std::int32_t> wanted = *ids;
  // No ids means all of them: the root first, then the items in menu order. A menu of three items
  // gives four entries.
  if (wanted.empty()) {
    wanted.push_back(kRoot);
    for (std::size_t index = 0; index < menu.items.size(); ++index) wanted.push_back(IdOf(menu, index));
  }
  std::vector<OutValue> entries;
  for (const auto id : wanted) {
    // Unknown ids are skipped rather than refused, so a host with an older layout still gets the
    // rest. An id named twice is answered twice.
    if (Known(menu, id)) entries.push_back(OutValue::Struct({OutValue::Int32(id), PropertyDict(menu, id, *names)}));
  }
  return MethodReply{{OutValue::Array("(ia{sv})", std::move(entries))}, {}, {}};
}

MethodReply GetProperty(const Menu& menu, const std::vector<Value>& arguments) {
  const auto id = Int32At(arguments, 0);
  const auto* name = arguments.size() == 2 && arguments[1].type == 's' ? arguments[1].AsText() : nullptr;
  if (!id || name == nullptr) return Invalid("GetProperty takes (i id, s name)");
  if (!Known(menu, *id)) return Invalid("no such item");
  // The list is a temporary that lives through the loop, so the value can be moved out of it.
  for (auto& [property, value] : PropertiesOf(menu, *id)) {
    if (property == *name) return MethodReply{{OutValue::Variant(std::move(value))}, {}, {}};
  }
  return Invalid("no such property");
}

// Handles events in order and returns the ids of those it did not know. Of three events with one
// for an unknown id 99, the reply is [99] and the other two take effect.
MethodReply EventGroup(const Menu& menu, const std::vector<Value>& arguments, MenuActions& actions) {
  const auto* events = arguments.size() == 1 && arguments[0].type == 'a' ? arguments[0].AsList() : nullptr;
  if (events == nullptr) return Invalid("EventGroup takes (a(isvu) events)");
  if (events->size() > kMaxIdsPerCall) return TooMany("events", kMaxIdsPerCall);
  std::vector<OutValue> errors;
  for (const auto& event : *events) {
    const auto* members = event.type == 'r' ? event.AsList() : nullptr;
    // One malformed event refuses the whole call, even after good ones; HandleCall then drops the
    // clicks already noted.
    if (members == nullptr || members->size() != 4)
      return Invalid("an event is (i id, s eventId, v data, u timestamp)");
    const auto id = Int32At(*members, 0);
    const auto* name = (*members)[1].type == 's' ? (*members)[1].AsText() : nullptr;
    if (!id || name == nullptr) return Invalid("an event is (i id, s eventId, v data, u timestamp)");
    if (!Event(menu, *id, *name, actions)) errors.push_back(OutValue::Int32(*id));
  }
  // Only a group in which every event failed is an error; an empty group succeeds with an empty
  // list.
  if (!events->empty() && errors.size() == events->size()) return Invalid("no event could be handled");
  return MethodReply{{OutValue::Array("i", std::move(errors))}, {}, {}};
}

// Actions may be partly filled when this returns an error, so it is called through HandleCall,
// which clears them.
MethodReply Dispatch(const Menu& menu, std::uint32_t revision, const MethodCallInfo& call, MenuActions& actions) {
  const auto& arguments = call.arguments;
  if (call.member == "GetLayout") return GetLayout(menu, revision, arguments);
  if (call.member == "GetGroupProperties") return GetGroupProperties(menu, arguments);
  if (call.member == "GetProperty") return GetProperty(menu, arguments);
  if (call.member == "Event") {
    const auto id = Int32At(arguments, 0);
    const auto* name = arguments.size() == 4 && arguments[1].type == 's' ? arguments[1].AsText() : nullptr;
    if (!id || name == nullptr) return Invalid("Event takes (i id, s eventId, v data, u timestamp)");
    if (!Event(menu, *id, *name, actions)) return Invalid("no such item or event");
    return MethodReply{};
  }
  if (call.member == "EventGroup") return EventGroup(menu, arguments, actions);
  if (call.member == "AboutToShow") {
    const auto id = arguments.size() == 1 ? Int32At(arguments, 0) : std::nullopt;
    if (!id) return Invalid("AboutToShow takes (i id)");
    if (!Known(menu, *id)) return Invalid("no such item");
    // Only the root opens the menu; for a known item the call succeeds and asks nothing.
    actions.opening = *id == kRoot;
    // The refreshed states follow as signals once the program has them.
    return MethodReply{{OutValue::Bool(false)}, {}, {}};
  }
  if (call.member == "AboutToShowGroup") {
    const auto ids = arguments.size() == 1 ? Ids(arguments[0]) : std::nullopt;
    if (!ids) return Invalid("AboutToShowGroup takes (ai ids)");
    if (ids->size() > kMaxIdsPerCall) return TooMany("ids", kMaxIdsPerCall);
    std::vector<OutValue> errors;
    for (const auto id : *ids) {
      // Unknown ids are reported and do not fail the call. The first array of the reply, the items
      // needing an update, stays empty for the same reason that AboutToShow answers false.
      if (!Known(menu, id)) errors.push_back(OutValue::Int32(id));
      if (id == kRoot) actions.opening = true;
    }
    return MethodReply{{OutValue::Array("i", {}), OutValue::Array("i", std::move(errors))}, {}, {}};
  }
  return MethodReply::Error("org.freedesktop.DBus.Error.UnknownMethod", "no such method");
}

}  // namespace

MethodReply HandleCall(const Menu& menu, std::uint32_t revision, const MethodCallInfo& call, MenuActions& actions) {
  // Clears what the caller's object held, so a click from an earlier call cannot be acted on
  // twice.
  actions = MenuActions{};
  MethodReply reply = Dispatch(menu, revision, call, actions);
  // A refused call does nothing, also when it refused a group after its first good events.
  if (!reply.error_name.empty()) actions = MenuActions{};
  return reply;
}

platform::dbus::ExportedInterface Interface(std::function<MethodReply(const MethodCallInfo& call)> handle) {
  platform::dbus::ExportedInterface menu{kPath, kInterface, {}, {}, {}};
  // Each entry is a name, its argument signature and its reply signature. They must agree with
  // what the handlers above parse and build: "iias" is parent, depth and names.
  const std::pair<const char*, std::pair<const char*, const char*>> methods[] = {
      {"GetLayout", {"iias", "u(ia{sv}av)"}}, {"GetGroupProperties", {"aias", "a(ia{sv})"}},
      {"GetProperty", {"is", "v"}},           {"Event", {"isvu", ""}},
      {"EventGroup", {"a(isvu)", "ai"}},      {"AboutToShow", {"i", "b"}},
      {"AboutToShowGroup", {"ai", "aiai"}},
  };
  for (const auto& [name, signature] : methods) {
    // Every method gets its own copy of the one handler; Dispatch tells them apart by the member
    // name.
    menu.methods.push_back({name, signature.first, signature.second, handle});
  }
  menu.properties = {
      {"Version", "u", [] { return OutValue::Uint32(3); }},
      {"TextDirection", "s", [] { return OutValue::String("ltr"); }},
      {"Status", "s", [] { return OutValue::String("normal"); }},
      {"IconThemePath", "as", [] { return OutValue::Strings({}); }},
  };
  menu.signals = {
      {"ItemsPropertiesUpdated", "a(ia{sv})a(ias)"}, {"LayoutUpdated", "ui"}, {"ItemActivationRequested", "iu"}};
  return menu;
}

// Compares the menus place by place, so a swap of two different items is a layout change even
// though the count is the same.
MenuChange Compare(const Menu& before, const Menu& after) {
  MenuChange change;
  if (before.items.size() != after.items.size()) {
    change.layout = true;
    return change;
  }
  for (std::size_t index = 0; index < after.items.size(); ++index) {
    const MenuItem& old_item = before.items[index];
    const MenuItem& new_item = after.items[index];
    if (old_item.id != new_item.id || old_item.label != new_item.label || old_item.separator != new_item.separator) {
      change.layout = true;
      // The updates gathered so far are dropped, so a change is either a layout change or a list
      // of properties, not both.
      change.updated_properties.clear();
      return change;
    }
    if (old_item.enabled != new_item.enabled) {
      // Id and separator flag are equal in both menus here, so the id is one the host already has.
      // Disabling item 7 gives (7, {enabled: false}) and leaves layout false.
      change.updated_properties.push_back(OutValue::Struct(
          {OutValue::Int32(IdOf(after, index)), OutValue::Dict({{"enabled", OutValue::Bool(new_item.enabled)}})}));
    }
  }
  return change;
}

std::vector<OutValue> PropertiesUpdatedArguments(const MenuChange& change) {
  // The second array would list removed properties; it is empty because a changed enabled state is
  // sent as a new value.
  return {OutValue::Array("(ia{sv})", change.updated_properties), OutValue::Array("(ias)", {})};
}

}  // namespace platform::tray::dbusmenu

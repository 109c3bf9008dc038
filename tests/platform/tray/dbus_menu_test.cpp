// The menu's D-Bus answers and labels without a bus: every call a host (or
// anything else on the session bus) can make, the bad ones refused.
#include "platform/tray/dbus_menu.h"

#include <gtest/gtest.h>

namespace {

using namespace platform::tray;
using platform::dbus::MethodCallInfo;
using platform::dbus::Value;

// These build D-Bus values from a type code and a payload: i is a 32-bit integer, s a string, a an
// array. The payload of i is held as a signed 64-bit number, that of u as an unsigned one.
Value Int(std::int64_t number) { return Value{'i', number}; }
Value Text(std::string text) { return Value{'s', std::move(text)}; }
Value List(std::vector<Value> members) { return Value{'a', std::move(members)}; }

// Each item is id, label, enabled, separator. The separator carries id 0, which in the D-Bus
// layout belongs to the root, so it has to be published under another id.
Menu TrayMenu() {
  return Menu{{{135, "Open", true, false},
               {0, "", true, true},
               {136, "_Connect", true, false},
               {137, "_Disconnect", false, false},
               {138, "E_xit", true, false}}};
}

struct MenuCallCase {
  const char* name;
  MethodCallInfo call;
  bool error;
  // Empty when the call must not count as a click.
  std::optional<std::uint32_t> clicked;
  bool opening;
};

TEST(DbusMenu, CallsAnswerAndAskForWhatTheUserDid) {
  const Value no_data{'s', std::string()};
  const Value stamp{'u', std::uint64_t{0}};
  // Separates calls that are wrong from calls that are merely without effect. Unknown ids, unknown
  // events, missing arguments and a text in place of a number are errors. A click on the disabled
  // item 137 or on the separator is answered normally but reported as no click. Only id 0, the
  // root, counts as the menu opening, and a group holding 0 and the unknown 77 still succeeds
  // because one of its ids is known.
  const MenuCallCase cases[] = {
      {"layout", {":1.1", "GetLayout", {Int(0), Int(-1), List({})}}, false, {}, false},
      {"layout of an unknown item", {":1.1", "GetLayout", {Int(999), Int(-1), List({})}}, true, {}, false},
      {"layout with a text for a number", {":1.1", "GetLayout", {Text("0"), Int(-1), List({})}}, true, {}, false},
      {"click", {":1.1", "Event", {Int(136), Text("clicked"), no_data, stamp}}, false, 136u, false},
      {"click on a disabled item", {":1.1", "Event", {Int(137), Text("clicked"), no_data, stamp}}, false, {}, false},
      {"click on a separator",
       {":1.1", "Event", {Int(dbusmenu::kSeparatorIds + 1), Text("clicked"), no_data, stamp}},
       false,
       {},
       false},
      {"hover", {":1.1", "Event", {Int(138), Text("hovered"), no_data, stamp}}, false, {}, false},
      {"unknown item", {":1.1", "Event", {Int(4242), Text("clicked"), no_data, stamp}}, true, {}, false},
      {"unknown event", {":1.1", "Event", {Int(136), Text("exploded"), no_data, stamp}}, true, {}, false},
      {"short event", {":1.1", "Event", {Int(136), Text("clicked")}}, true, {}, false},
      {"opening", {":1.1", "AboutToShow", {Int(0)}}, false, {}, true},
      {"an item about to show", {":1.1", "AboutToShow", {Int(135)}}, false, {}, false},
      {"unknown about to show", {":1.1", "AboutToShow", {Int(77)}}, true, {}, false},
      {"group opening", {":1.1", "AboutToShowGroup", {List({Int(0), Int(77)})}}, false, {}, true},
      {"no such method", {":1.1", "Explode", {}}, true, {}, false},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    // Fresh for each row, so a click or opening can't carry over from the row before.
    dbusmenu::MenuActions actions;
    const auto reply = dbusmenu::HandleCall(TrayMenu(), 4, row.call, actions);
    EXPECT_EQ(!reply.error_name.empty(), row.error);
    EXPECT_EQ(actions.clicked, row.clicked);
    EXPECT_EQ(actions.opening, row.opening);
  }
}

TEST(DbusMenu, LayoutAndPropertiesCarryTheItems) {
  dbusmenu::MenuActions actions;
  auto reply = dbusmenu::HandleCall(TrayMenu(), 4, {":1.1", "GetLayout", {Int(0), Int(-1), List({})}}, actions);
  // The answer is the menu's revision, here the 4 passed in, and the root item as a struct of id,
  // property dictionary and children.
  ASSERT_EQ(reply.values.size(), 2u);
  EXPECT_EQ(reply.values[0].UnsignedNumber(), 4u);
  EXPECT_EQ(reply.values[1].Signature(), "(ia{sv}av)");
  const auto& children = reply.values[1].Members()[2].Members();
  ASSERT_EQ(children.size(), 5u);
  // A child is a variant around such a struct, so the first Members()[0] unwraps it and the second
  // reads the id. The separator is at index 1 and gets kSeparatorIds + 1, which makes its id
  // depend on its position.
  EXPECT_EQ(children[1].Members()[0].Members()[0].SignedNumber(), dbusmenu::kSeparatorIds + 1);

  // Depth 0: the root alone. Names choose the properties.
  reply = dbusmenu::HandleCall(TrayMenu(), 4, {":1.1", "GetLayout", {Int(0), Int(0), List({})}}, actions);
  EXPECT_TRUE(reply.values[1].Members()[2].Members().empty());
  reply = dbusmenu::HandleCall(
      TrayMenu(), 4, {":1.1", "GetGroupProperties", {List({Int(137), Int(999)}), List({Text("enabled")})}}, actions);
  ASSERT_EQ(reply.values[0].Members().size(), 1u);  // the unknown id is left out
  const auto& properties = reply.values[0].Members()[0].Members()[1].Members();
  ASSERT_EQ(properties.size(), 1u);
  EXPECT_EQ(properties[0].Members()[0].Text(), "enabled");
  // A property entry is a name and a variant, and the variant's one member is the value. It is 0
  // because item 137 is disabled.
  EXPECT_EQ(properties[0].Members()[1].Members()[0].UnsignedNumber(), 0u);

  reply = dbusmenu::HandleCall(TrayMenu(), 4, {":1.1", "GetProperty", {Int(136), Text("label")}}, actions);
  EXPECT_EQ(reply.values[0].Members()[0].Text(), "_Connect");
  // The item exists but the property doesn't, which is an error for a single property.
  reply = dbusmenu::HandleCall(TrayMenu(), 4, {":1.1", "GetProperty", {Int(136), Text("icon-data")}}, actions);
  EXPECT_FALSE(reply.error_name.empty());
}

TEST(DbusMenu, AGroupOfEventsFailsOnlyWhenNoneCouldBeHandled) {
  const Value no_data{'s', std::string()};
  const Value stamp{'u', std::uint64_t{0}};
  // An event inside a group is a struct (r) with the same four fields that a single Event call
  // takes as arguments.
  const auto event = [&](std::int64_t id, const char* name) {
    return Value{'r', Value::List{Int(id), Text(name), no_data, stamp}};
  };
  dbusmenu::MenuActions actions;
  auto reply = dbusmenu::HandleCall(
      TrayMenu(), 1, {":1.1", "EventGroup", {List({event(999, "clicked"), event(138, "clicked")})}}, actions);
  ASSERT_TRUE(reply.error_name.empty());
  // The answer lists the ids that were not found, here 999 alone, while the click on 138 is still
  // taken.
  ASSERT_EQ(reply.values[0].Members().size(), 1u);
  EXPECT_EQ(actions.clicked, 138u);
  // Refused groups click nothing: none handled, or a good click before a
  // malformed event.
  const Value malformed{'r', Value::List{Int(138), Text("clicked")}};
  // The same actions object still holds 138 from the call above, so the check below also shows
  // that a refused call clears an earlier click. In the second group the valid click comes first
  // and must be dropped once the malformed event is met.
  for (const Value& group : {List({event(999, "clicked")}), List({event(138, "clicked"), malformed})}) {
    reply = dbusmenu::HandleCall(TrayMenu(), 1, {":1.1", "EventGroup", {group}}, actions);
    EXPECT_FALSE(reply.error_name.empty());
    EXPECT_FALSE(actions.clicked.has_value());
  }
}

TEST(DbusMenu, CallsPastTheBoundsAreRefusedAndAskNothing) {
  // What a hostile caller on the session bus sends: many ids (a panel asks
  // for the menu's few), many property names, many events or openings.
  const auto ids = [](std::size_t count, std::int64_t id) { return List(std::vector<Value>(count, Int(id))); };
  const auto names = [](std::size_t count) { return List(std::vector<Value>(count, Text("label"))); };
  const auto clicks = [](std::size_t count) {
    const Value click{'r',
                      Value::List{Int(138), Text("clicked"), Value{'s', std::string()}, Value{'u', std::uint64_t{0}}}};
    return List(std::vector<Value>(count, click));
  };
  const std::size_t ids_bound = dbusmenu::kMaxIdsPerCall;
  const std::size_t names_bound = dbusmenu::kMaxPropertyNames;
  struct BoundCase {
    const char* name;
    MethodCallInfo call;
    bool refused;
    std::size_t entries;  // of the answer's first array, when answered
  };
  // Most limits are tried at the bound and one above it, to catch a comparison that is off by one.
  // Repeated ids are answered one by one, so ids_bound copies of 136 give ids_bound entries. An
  // accepted EventGroup gives 0, since its array holds unknown ids and 138 is known.
  const BoundCase cases[] = {
      {"properties of as many ids as allowed",
       {":1.1", "GetGroupProperties", {ids(ids_bound, 136), names(1)}},
       false,
       ids_bound},
      {"properties of one id more", {":1.1", "GetGroupProperties", {ids(ids_bound + 1, 136), names(1)}}, true, 0},
      {"20,000 ids", {":1.1", "GetGroupProperties", {ids(20000, 0), names(0)}}, true, 0},
      {"as many names as allowed", {":1.1", "GetGroupProperties", {ids(1, 136), names(names_bound)}}, false, 1},
      {"one name more", {":1.1", "GetGroupProperties", {ids(1, 136), names(names_bound + 1)}}, true, 0},
      {"a layout with one name more", {":1.1", "GetLayout", {Int(0), Int(-1), names(names_bound + 1)}}, true, 0},
      {"openings of one id more", {":1.1", "AboutToShowGroup", {ids(ids_bound + 1, 0)}}, true, 0},
      {"events of one more", {":1.1", "EventGroup", {clicks(ids_bound + 1)}}, true, 0},
      {"as many events as allowed", {":1.1", "EventGroup", {clicks(ids_bound)}}, false, 0},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    dbusmenu::MenuActions actions;
    const auto reply = dbusmenu::HandleCall(TrayMenu(), 4, row.call, actions);
    // Every click in the oversized event group is valid by itself, so an empty clicked shows that
    // the size is checked before any event takes effect.
    if (row.refused) {
      EXPECT_EQ(reply.error_name, platform::dbus::kLimitsExceeded);
      EXPECT_FALSE(actions.clicked.has_value());
      EXPECT_FALSE(actions.opening);
      continue;
    }
    ASSERT_TRUE(reply.error_name.empty()) << reply.error_message;
    EXPECT_EQ(reply.values[0].Members().size(), row.entries);
  }
}

TEST(DbusMenu, ChangesOfStatesAloneAreNoNewLayout) {
  Menu after = TrayMenu();
  // Enables Disconnect. One changed state must be announced as one property update, without making
  // the host fetch the layout again.
  after.items[3].enabled = true;
  auto change = dbusmenu::Compare(TrayMenu(), after);
  EXPECT_FALSE(change.layout);
  ASSERT_EQ(change.updated_properties.size(), 1u);
  EXPECT_EQ(dbusmenu::PropertiesUpdatedArguments(change)[0].Signature(), "a(ia{sv})");
  // Both the label and the earlier state now differ from a fresh TrayMenu. The label makes it a
  // new layout, and the state is then not listed separately because the host reads it with the
  // layout.
  after.items[0].label = "Öffnen";
  change = dbusmenu::Compare(TrayMenu(), after);
  EXPECT_TRUE(change.layout);
  EXPECT_TRUE(change.updated_properties.empty());
}

TEST(TrayMenuLabels, AccessKeysBecomeUnderscores) {
  // A single & marks the access key and becomes _, while && stands for a literal &, so "R&&D"
  // gives "R&D". An underscore already in the text is doubled, or it would be read as an access
  // key. A trailing & has no letter to mark and is dropped.
  const std::pair<const char*, const char*> cases[] = {
      {"&Connect", "_Connect"},      {"E&xit", "E_xit"},        {"R&&D", "R&D"},
      {"snake_case", "snake__case"}, {"trailing&", "trailing"}, {"Open Quorv Veilpath", "Open Quorv Veilpath"},
  };
  for (const auto& [text, label] : cases) EXPECT_EQ(LabelFromMenuText(text), label) << text;
}

}  // namespace

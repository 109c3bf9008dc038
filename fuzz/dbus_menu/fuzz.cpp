// Calls of the tray menu's D-Bus interface as anything on the session bus
// may make them: any method with any arguments. An answer is an error or has
// the method's declared type, and only an enabled item is ever clicked.
#include "fuzz/fuzz_input.h"
#include "platform/tray/dbus_menu.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

namespace {

using platform::dbus::Value;
using Veilpath::fuzzing::FuzzInput;

constexpr int kMaxDepth = 4;
constexpr std::size_t kMaxMembers = 16;

// One value: a type byte, then its content; containers hold up to 16 members.
Value Decode(FuzzInput& input, int depth) {
  const std::uint8_t type = input.Byte();
  switch (type % 7) {
    case 0: {
      std::int32_t number = 0;
      for (int i = 0; i < 4; ++i)
        number = static_cast<std::int32_t>((static_cast<std::uint32_t>(number) << 8) | input.Byte());
      return Value{'i', std::int64_t{number}};
    }
    case 1: return Value{'u', std::uint64_t{input.Byte()}};
    case 2: return Value{'s', std::string(input.Field())};
    case 3: return Value{'b', input.Byte() % 2 == 0};
    default: {
      Value::List members;
      const std::size_t count = depth < kMaxDepth ? input.Byte() % kMaxMembers : 0;
      for (std::size_t i = 0; i < count; ++i) members.push_back(Decode(input, depth + 1));
      return Value{type % 7 == 4 ? 'a' : type % 7 == 5 ? 'r' : 'e', std::move(members)};
    }
  }
}

const std::map<std::string, std::string> kReplies = {
    {"GetLayout", "u(ia{sv}av)"}, {"GetGroupProperties", "a(ia{sv})"},
    {"GetProperty", "v"},         {"Event", ""},
    {"EventGroup", "ai"},         {"AboutToShow", "b"},
    {"AboutToShowGroup", "aiai"},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzInput input(data, size);
  static const char* const kMethods[] = {"GetLayout",  "GetGroupProperties", "GetProperty",      "Event",
                                         "EventGroup", "AboutToShow",        "AboutToShowGroup", "Unknown"};
  const std::string method = kMethods[input.Byte() % 8];
  const platform::tray::Menu menu{
      {{135, "Open", true, false}, {0, "", true, true}, {136, "_Connect", false, false}, {138, "E_xit", true, false}}};
  platform::dbus::MethodCallInfo call{":1.9", method, {}};
  const std::size_t count = input.Byte() % 6;
  for (std::size_t i = 0; i < count; ++i) call.arguments.push_back(Decode(input, 0));

  platform::tray::dbusmenu::MenuActions actions;
  const auto reply = platform::tray::dbusmenu::HandleCall(menu, 3, call, actions);
  if (!reply.error_name.empty()) {
    if (!reply.values.empty() || actions.clicked || actions.opening) std::abort();
    return 0;
  }
  const auto expected = kReplies.find(method);
  if (expected == kReplies.end()) std::abort();
  std::string signature;
  for (const auto& value : reply.values) signature += value.Signature();
  if (signature != expected->second) std::abort();
  if (actions.clicked && *actions.clicked != 135 && *actions.clicked != 138) std::abort();
  return 0;
}

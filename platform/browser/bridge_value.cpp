/*
 * Turns a bridge value into one line of text by visiting its variant; a list passes each item back
 * through the same visitor.
 */
#include "platform/browser/bridge_value.h"

#include <cstdio>

namespace platform::browser {
namespace {

struct Describer {
  std::string operator()(std::monostate) const { return "null"; }
  std::string operator()(bool v) const { return v ? "true" : "false"; }
  std::string operator()(std::int32_t v) const { return std::to_string(v); }
  std::string operator()(double v) const {
    char text[32];
    // Seventeen significant digits keep different doubles apart, and the "d" tells 1.0, written
    // "1d", from the integer 1.
    std::snprintf(text, sizeof text, "%.17g", v);
    return std::string(text) + "d";
  }
  std::string operator()(const std::string& v) const { return "\"" + v + "\""; }
  std::string operator()(const BridgeList& list) const {
    std::string text = "[";
    for (std::size_t i = 0; i < list.size(); ++i) {
      if (i != 0) text += ", ";
      text += std::visit(*this, list[i].value);
    }
    return text + "]";
  }
};

}  // namespace

std::string DescribeBridgeValue(const BridgeValue& value) { return std::visit(Describer{}, value.value); }

}  // namespace platform::browser

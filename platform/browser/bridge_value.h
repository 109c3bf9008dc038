#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

// The values a page and the program exchange through the script bridge: the
// items of a message's argument list. An unset item stands for what has no
// counterpart (null, undefined, an object, a function).
namespace platform::browser {

struct BridgeValue;
using BridgeList = std::vector<BridgeValue>;

struct BridgeValue {
  std::variant<std::monostate, bool, std::int32_t, double, std::string, BridgeList> value;

  BridgeValue() = default;
  BridgeValue(bool v) : value(v) {}  // NOLINT: items are written as literals in lists
  BridgeValue(std::int32_t v) : value(v) {}
  BridgeValue(double v) : value(v) {}
  BridgeValue(std::string v) : value(std::move(v)) {}
  BridgeValue(const char* v) : value(std::string(v)) {}
  BridgeValue(BridgeList v) : value(std::move(v)) {}

  bool IsUnset() const noexcept { return std::holds_alternative<std::monostate>(value); }
  const std::string* Text() const noexcept { return std::get_if<std::string>(&value); }
  const BridgeList* List() const noexcept { return std::get_if<BridgeList>(&value); }
  const std::int32_t* Int() const noexcept { return std::get_if<std::int32_t>(&value); }

  friend bool operator==(const BridgeValue&, const BridgeValue&) = default;
};

// What one message from a page may hold; a larger one is refused whole.
struct BridgeLimits {
  std::size_t bytes = 256 * 1024;  // string bytes, 8 for every other item
  std::size_t depth = 32;          // lists inside lists, the argument list being 1
  std::size_t items = 4096;        // every item at every level
};
inline constexpr BridgeLimits kBridgeLimits{};

// Texts for test output and logs: [1, "a", null, [true]].
std::string DescribeBridgeValue(const BridgeValue& value);

}  // namespace platform::browser

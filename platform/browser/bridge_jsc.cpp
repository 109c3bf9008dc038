/*
 * Converts values between JavaScriptCore and the bridge's own types, in both directions. Incoming
 * messages go through a BridgeReader, which recurses through nested lists, counts items and bytes
 * against the given limits and records why it stopped. ReadDocumentStamp takes the sender's
 * identity from a message separately and gives no reason on failure. MakeScriptValue builds script
 * values for the way back.
 */
#include "platform/browser/bridge_jsc.h"

#include <jsc/jsc.h>

#include <cmath>
#include <limits>
#include <memory>
#include <utility>

namespace platform::browser {
namespace {

// The JSC calls wrapped in ValueRef return a reference the caller owns. unique_ptr skips the
// deleter for null, so a failed lookup needs no special care.
struct UnrefValue {
  void operator()(JSCValue* value) const { g_object_unref(value); }
};
using ValueRef = std::unique_ptr<JSCValue, UnrefValue>;

// A script string as bytes (it may hold NUL characters); nothing when it
// cannot be read.
std::optional<std::string> BytesOf(JSCValue* value) {
  GBytes* bytes = jsc_value_to_string_as_bytes(value);
  if (bytes == nullptr) return std::nullopt;
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
  // The explicit size keeps embedded NUL characters. GLib may return a null pointer for empty
  // data, hence the substitute.
  std::string text(data != nullptr ? data : "", size);
  g_bytes_unref(bytes);
  return text;
}

// A whole number in [0, max] (not NaN).
bool IsWhole(double number, double max) { return number >= 0.0 && number <= max && std::trunc(number) == number; }

// Reads one value, counting what the whole message holds so far.
class BridgeReader {
 public:
  // The counters only grow, so one reader must serve exactly one message. It holds references to
  // the limits and the refusal text, which must outlive it.
  BridgeReader(const BridgeLimits& limits, std::string& refusal) : limits_(limits), refusal_(refusal) {}

  // Each value counts as one item; a string adds its bytes, a list nothing of its own, and any
  // other value 8 bytes. For ["ab", 5] that makes 3 items and 10 bytes.
  std::optional<BridgeValue> Read(JSCValue* value, std::size_t depth) {
    if (!Count(1, 0)) return std::nullopt;
    if (jsc_value_is_array(value)) {
      auto list = ReadList(value, depth + 1);
      if (!list) return std::nullopt;
      return BridgeValue(std::move(*list));
    }
    if (jsc_value_is_string(value)) {
      std::string text;
      if (!ReadText(value, text)) return std::nullopt;
      return BridgeValue(std::move(text));
    }
    if (!Count(0, 8)) return std::nullopt;
    if (jsc_value_is_boolean(value)) return BridgeValue(jsc_value_to_boolean(value) != FALSE);
    if (jsc_value_is_number(value)) return Number(jsc_value_to_double(value));
    // Whatever is left, such as null, undefined or a plain object, becomes a default value and is
    // not refused.
    return BridgeValue();
  }

  bool ReadText(JSCValue* value, std::string& text) {
    auto read = BytesOf(value);
    if (!read) return Refuse("a text that cannot be read");
    text = std::move(*read);
    return Count(0, text.size());
  }

  std::optional<BridgeList> ReadList(JSCValue* array, std::size_t depth) {
    // The outermost list has depth 1. With a limit of 2, [[1]] passes and [[[1]]] is refused.
    if (depth > limits_.depth) {
      Refuse("lists nested deeper than " + std::to_string(limits_.depth));
      return std::nullopt;
    }
    const ValueRef length_value(jsc_value_object_get_property(array, "length"));
    const double length = length_value != nullptr ? jsc_value_to_double(length_value.get()) : 0.0;
    // The negated comparison also catches NaN. The test comes before the reserve and the loop, so
    // an overlong list is refused without reading its elements.
    if (!(length >= 0.0) || length > static_cast<double>(limits_.items)) {
      Refuse("more than " + std::to_string(limits_.items) + " items");
      return std::nullopt;
    }
    const auto count = static_cast<unsigned>(length);
    BridgeList list;
    list.reserve(count);
    for (unsigned i = 0; i < count; ++i) {
      const ValueRef item(jsc_value_object_get_property_at_index(array, i));
      if (item == nullptr) {
        // Charged like an empty value in Read, one item and 8 bytes, and kept in the list so that
        // later items hold their positions.
        if (!Count(1, 8)) return std::nullopt;
        list.emplace_back();
        continue;
      }
      // The depth is passed on unchanged, because Read adds one itself when the item is a list.
      auto read = Read(item.get(), depth);
      if (!read) return std::nullopt;
      list.push_back(std::move(*read));
    }
    return list;
  }

 private:
  static BridgeValue Number(double number) {
    constexpr double kLow = std::numeric_limits<std::int32_t>::min();
    constexpr double kHigh = std::numeric_limits<std::int32_t>::max();
    // The range test must precede the cast, which is undefined for a double outside the target
    // range. 3.0 becomes the integer 3, while 2147483648, 0.5 and NaN stay doubles.
    if (std::isfinite(number) && std::trunc(number) == number && number >= kLow && number <= kHigh) {
      return BridgeValue(static_cast<std::int32_t>(number));
    }
    return BridgeValue(number);
  }

  bool Count(std::size_t items, std::size_t bytes) {
    items_ += items;
    bytes_ += bytes;
    // Reaching a limit exactly is still allowed; only going over it is refused.
    if (items_ > limits_.items) return Refuse("more than " + std::to_string(limits_.items) + " items");
    if (bytes_ > limits_.bytes) return Refuse("more than " + std::to_string(limits_.bytes) + " bytes");
    return true;
  }

  bool Refuse(std::string why) {
    // Only the first reason is kept. The constant false lets callers refuse and return in one
    // statement.
    if (refusal_.empty()) refusal_ = std::move(why);
    return false;
  }

  const BridgeLimits& limits_;
  std::string& refusal_;
  std::size_t items_ = 0;
  std::size_t bytes_ = 0;
};

}  // namespace

std::optional<BridgeValue> ReadBridgeValue(JSCValue* value, const BridgeLimits& limits, std::string& refusal) {
  refusal.clear();
  // A null pointer is read as a default value with the refusal left empty, not as an error.
  if (value == nullptr) return BridgeValue();
  BridgeReader reader(limits, refusal);
  return reader.Read(value, 0);
}

std::optional<PageMessage> ReadPageMessage(JSCValue* value, const BridgeLimits& limits, std::string& refusal) {
  refusal.clear();
  if (value == nullptr || !jsc_value_is_object(value) || jsc_value_is_array(value)) {
    refusal = "not a message";
    return std::nullopt;
  }
  // The relay's word for a message it did not pass on.
  if (const ValueRef oversized(jsc_value_object_get_property(value, "oversized"));
      oversized != nullptr && jsc_value_is_number(oversized.get())) {
    const double characters = jsc_value_to_double(oversized.get());
    // The bounds keep the cast to an integer defined; NaN fails them and gets the general wording.
    refusal = characters >= 0 && characters < 1e15
                  ? "a message of " + std::to_string(static_cast<long long>(characters)) + " characters"
                  : "a message too large";
    return std::nullopt;
  }
  const ValueRef name(jsc_value_object_get_property(value, "name"));
  const ValueRef args(jsc_value_object_get_property(value, "args"));
  if (name == nullptr || !jsc_value_is_string(name.get()) || args == nullptr || !jsc_value_is_array(args.get())) {
    refusal = "not a message";
    return std::nullopt;
  }
  // Name and arguments share one reader and so one byte budget: the name "open" with args [1]
  // counts 12 bytes and one item.
  BridgeReader reader(limits, refusal);
  PageMessage message;
  if (!reader.ReadText(name.get(), message.name)) return std::nullopt;
  if (message.name.empty()) {
    refusal = "not a message";
    return std::nullopt;
  }
  // Starts at depth 1, the same depth Read gives to an outermost list.
  auto list = reader.ReadList(args.get(), 1);
  if (!list) return std::nullopt;
  message.args = std::move(*list);
  return message;
}

// All or nothing: each of the three fields must have its type and range before a stamp is made.
std::optional<DocumentStamp> ReadDocumentStamp(JSCValue* value) {
  // Longer than any URL the engine keeps: not the relay's.
  constexpr std::size_t kMaxUrlBytes = 64 * 1024;
  // Integers of a script number are exact up to 2^53.
  constexpr double kMaxGeneration = 9007199254740992.0;
  if (value == nullptr || !jsc_value_is_object(value) || jsc_value_is_array(value)) return std::nullopt;
  const ValueRef sender(jsc_value_object_get_property(value, "sender"));
  if (sender == nullptr || !jsc_value_is_object(sender.get()) || jsc_value_is_array(sender.get())) return std::nullopt;
  const ValueRef view(jsc_value_object_get_property(sender.get(), "view"));
  const ValueRef generation(jsc_value_object_get_property(sender.get(), "generation"));
  const ValueRef href(jsc_value_object_get_property(sender.get(), "href"));
  if (view == nullptr || !jsc_value_is_number(view.get()) || generation == nullptr ||
      !jsc_value_is_number(generation.get()) || href == nullptr || !jsc_value_is_string(href.get())) {
    return std::nullopt;
  }
  const double view_number = jsc_value_to_double(view.get());
  const double number = jsc_value_to_double(generation.get());
  // Guards the casts at the end: -1, 1.5 and NaN are refused, and so is a view number above the
  // largest int.
  if (!IsWhole(view_number, static_cast<double>(std::numeric_limits<int>::max())) || !IsWhole(number, kMaxGeneration)) {
    return std::nullopt;
  }
  auto url = BytesOf(href.get());
  if (!url || url->size() > kMaxUrlBytes) return std::nullopt;
  return DocumentStamp{static_cast<int>(view_number), static_cast<std::uint64_t>(number), std::move(*url)};
}

// The caller owns the returned reference and must release it.
JSCValue* MakeScriptValue(JSCContext* context, const BridgeValue& value) {
  struct Maker {
    JSCContext* context;
    JSCValue* operator()(std::monostate) const { return jsc_value_new_null(context); }
    JSCValue* operator()(bool v) const { return jsc_value_new_boolean(context, v ? TRUE : FALSE); }
    JSCValue* operator()(std::int32_t v) const { return jsc_value_new_number(context, v); }
    JSCValue* operator()(double v) const { return jsc_value_new_number(context, v); }
    JSCValue* operator()(const std::string& v) const {
      // Passing bytes with a length carries NUL characters through, as BytesOf does the other way.
      // The string is made before the bytes are released.
      GBytes* bytes = g_bytes_new(v.data(), v.size());
      JSCValue* text = jsc_value_new_string_from_bytes(context, bytes);
      g_bytes_unref(bytes);
      return text;
    }
    JSCValue* operator()(const BridgeList& list) const {
      // G_TYPE_NONE ends the variadic element list, so the array starts empty and is filled by
      // index.
      JSCValue* array = jsc_value_new_array(context, G_TYPE_NONE);
      for (unsigned i = 0; i < list.size(); ++i) {
        // Nested lists recurse through this same visitor. ValueRef drops the local reference once
        // the item has been set in the array.
        const ValueRef item(std::visit(*this, list[i].value));
        jsc_value_object_set_property_at_index(array, i, item.get());
      }
      return array;
    }
  };
  return std::visit(Maker{context}, value.value);
}

}  // namespace platform::browser

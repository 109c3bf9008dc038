// What a page sends through the script bridge, as the program reads it: any
// JSON text becomes a script value (in a script engine without a page), is
// read as a message, as the relay's stamp and as a value under the bridge's
// limits, and what is accepted keeps within them and survives the way back
// into a script value.
#include "platform/browser/bridge_jsc.h"

#include <jsc/jsc.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

struct Measure {
  std::size_t depth = 0;
  std::size_t items = 0;
  std::size_t bytes = 0;
};

void MeasureValue(const platform::browser::BridgeValue& value, std::size_t depth, Measure& measure) {
  ++measure.items;
  if (const auto* list = value.List()) {
    if (depth + 1 > measure.depth) measure.depth = depth + 1;
    for (const auto& item : *list) MeasureValue(item, depth + 1, measure);
  } else if (const auto* text = value.Text()) {
    measure.bytes += text->size();
  } else {
    measure.bytes += 8;
  }
}

void CheckWithinLimits(const platform::browser::BridgeValue& value) {
  Measure measure;
  MeasureValue(value, 0, measure);
  const auto& limits = platform::browser::kBridgeLimits;
  if (measure.depth > limits.depth || measure.items > limits.items || measure.bytes > limits.bytes) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static JSCContext* context = jsc_context_new();
  const std::string json(reinterpret_cast<const char*>(data), size);
  JSCValue* value = jsc_value_new_from_json(context, json.c_str());
  jsc_context_clear_exception(context);
  if (value == nullptr) return 0;
  if (const auto stamp = platform::browser::ReadDocumentStamp(value)) {
    if (stamp->view < 0 || stamp->url.size() > 64 * 1024) std::abort();
  }
  std::string refusal;
  if (const auto message = platform::browser::ReadPageMessage(value, platform::browser::kBridgeLimits, refusal)) {
    if (message->name.empty()) std::abort();
    CheckWithinLimits(platform::browser::BridgeValue(message->args));
  } else if (refusal.empty()) {
    std::abort();
  }
  if (const auto read = platform::browser::ReadBridgeValue(value, platform::browser::kBridgeLimits, refusal)) {
    CheckWithinLimits(*read);
    JSCValue* back = platform::browser::MakeScriptValue(context, *read);
    const auto again = platform::browser::ReadBridgeValue(back, platform::browser::kBridgeLimits, refusal);
    if (!again || !(*again == *read)) std::abort();
    g_object_unref(back);
  }
  g_object_unref(value);
  return 0;
}

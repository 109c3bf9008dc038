#pragma once

#include "platform/browser/bridge_value.h"

#include <cstdint>
#include <optional>
#include <string>

typedef struct _JSCValue JSCValue;
typedef struct _JSCContext JSCContext;

// The script bridge's values as the program reads them from the page and
// hands them back: script values to bridge values under the limits, and back.
namespace platform::browser {

// One message a page sent: {name: string, args: array}.
struct PageMessage {
  std::string name;
  BridgeList args;
  // The URL of the page that sent it, as the page was committed.
  std::string page_url;
};

// What the relay, in the program's own script world, writes on every message
// it passes on: the view and the number the program gave its document (0
// before the program named the document) and the document's URL as it reads
// it. The page's scripts reach none of them.
struct DocumentStamp {
  int view = 0;
  std::uint64_t generation = 0;
  std::string url;
};

// The stamp of a relayed message ({sender: {view, generation, href}, ...});
// nothing when it has none or not in that form.
std::optional<DocumentStamp> ReadDocumentStamp(JSCValue* value);

// A script value as a bridge value: an array becomes a list, a string a text,
// a boolean a bool, a number an int when it is an integral number in the
// 32-bit range and a double otherwise; anything else (null, undefined, an
// object, a function) an unset item. Nothing when the value passes a limit;
// `refusal` then says which.
std::optional<BridgeValue> ReadBridgeValue(JSCValue* value, const BridgeLimits& limits, std::string& refusal);

// A whole message; nothing when it is not an object with a text "name" and an
// array "args", or when it passes a limit (the name counts).
std::optional<PageMessage> ReadPageMessage(JSCValue* value, const BridgeLimits& limits, std::string& refusal);

// A bridge value as a script value of the context (a new reference): lists
// become arrays, an unset item null.
JSCValue* MakeScriptValue(JSCContext* context, const BridgeValue& value);

}  // namespace platform::browser

#include "platform/browser/bridge_jsc.h"

#include <gtest/gtest.h>

#include <jsc/jsc.h>

#include <memory>
#include <string>

namespace {

using platform::browser::BridgeLimits;
using platform::browser::BridgeList;
using platform::browser::BridgeValue;
using platform::browser::DescribeBridgeValue;

// A script engine without any page: values as a page's message would carry
// them. One for the program, as a process has: the engine's own teardown is
// no part of what is tested.
class ScriptValues : public ::testing::Test {
 protected:
  ScriptValues() {
    static JSCContext* const context = jsc_context_new();
    context_ = context;
  }

  struct ValueDeleter {
    void operator()(JSCValue* value) const { g_object_unref(value); }
  };
  using Value = std::unique_ptr<JSCValue, ValueDeleter>;

  Value Evaluate(const std::string& code) { return Value(jsc_context_evaluate(context_, code.c_str(), -1)); }
  std::string Read(const std::string& code, const BridgeLimits& limits = {}) {
    std::string refusal;
    const auto value = platform::browser::ReadBridgeValue(Evaluate(code).get(), limits, refusal);
    return value ? DescribeBridgeValue(*value) : "refused: " + refusal;
  }
  std::string ReadMessage(const std::string& code) {
    std::string refusal;
    const auto message = platform::browser::ReadPageMessage(Evaluate(code).get(), {}, refusal);
    return message ? message->name + " " + DescribeBridgeValue(message->args) : "refused: " + refusal;
  }

  JSCContext* context_;
};

struct ReadCase {
  std::string code;
  std::string read;
};

TEST_F(ScriptValues, ConvertAsTheProgramReadsThem) {
  const ReadCase cases[] = {
      {"[1, 'a', true, 2.5, [3]]", "[1, \"a\", true, 2.5d, [3]]"},
      {"[2.0, -0, 2147483647, 2147483648, -2147483648, -2147483649]",
       "[2, 0, 2147483647, 2147483648d, -2147483648, -2147483649d]"},
      {"[NaN, Infinity]", "[nand, infd]"},
      {"[null, undefined, {}, function () {}, new Date(0)]", "[null, null, null, null, null]"},
      {"[, 'hole']", "[null, \"hole\"]"},
      {"['\\u00e9\\u0000x']", std::string("[\"\xc3\xa9") + '\0' + "x\"]"},
      {"'text'", "\"text\""},
  };
  for (const auto& c : cases) EXPECT_EQ(Read(c.code), c.read) << c.code;
}

TEST_F(ScriptValues, WholeValueIsRefusedPastALimit) {
  const BridgeLimits small{64, 3, 8};
  const ReadCase cases[] = {
      {"[[[1]]]", "[[[1]]]"},
      {"[[[[1]]]]", "refused: lists nested deeper than 3"},
      {"[1, 2, 3, 4, 5, 6, 7]", "[1, 2, 3, 4, 5, 6, 7]"},
      {"[1, 2, 3, 4, 5, 6, 7, 8]", "refused: more than 8 items"},
      {"[[1, 2, 3], [4, 5, 6]]", "refused: more than 8 items"},
      {"new Array(1e9)", "refused: more than 8 items"},
      {"['" + std::string(64, 'x') + "']", "[\"" + std::string(64, 'x') + "\"]"},
      {"['" + std::string(65, 'x') + "']", "refused: more than 64 bytes"},
  };
  for (const auto& c : cases) EXPECT_EQ(Read(c.code, small), c.read) << c.code;
  // A list that holds itself ends at the depth limit.
  EXPECT_EQ(Read("(function () { var a = []; a.push(a); return a; })()", small), "refused: lists nested deeper than 3");
}

TEST_F(ScriptValues, MessagesHaveATextNameAndAnArrayOfArguments) {
  const ReadCase cases[] = {
      {"({name: 'qvCommand', args: ['go']})", "qvCommand [\"go\"]"},
      {"({name: 'x', args: []})", "x []"},
      {"({name: '', args: []})", "refused: not a message"},
      {"({name: 5, args: []})", "refused: not a message"},
      {"({name: 'x', args: 'no'})", "refused: not a message"},
      {"({name: 'x'})", "refused: not a message"},
      {"['x', []]", "refused: not a message"},
      {"null", "refused: not a message"},
      {"({oversized: 3000000})", "refused: a message of 3000000 characters"},
      {"({oversized: 1e300})", "refused: a message too large"},
  };
  for (const auto& c : cases) EXPECT_EQ(ReadMessage(c.code), c.read) << c.code;
}

TEST_F(ScriptValues, StampsNameAViewANumberAndAUrl) {
  const ReadCase cases[] = {
      {"({sender: {view: 3, generation: 7, href: 'https://a.example/p?q'}, name: 'x', args: []})",
       "3 7 https://a.example/p?q"},
      {"({sender: {view: 0, generation: 0, href: ''}})", "0 0 "},
      {"({sender: {view: 3, generation: 9007199254740992, href: 'res:p'}})", "3 9007199254740992 res:p"},
      {"({sender: {view: 3, generation: 9007199254740994, href: 'res:p'}})", "none"},
      {"({sender: {view: 3, generation: 1.5, href: 'res:p'}})", "none"},
      {"({sender: {view: -1, generation: 1, href: 'res:p'}})", "none"},
      {"({sender: {view: 2147483648, generation: 1, href: 'res:p'}})", "none"},
      {"({sender: {view: 3, generation: '1', href: 'res:p'}})", "none"},
      {"({sender: {view: 3, generation: 1, href: 5}})", "none"},
      {"({sender: {view: 3, generation: 1, href: 'x'.repeat(65537)}})", "none"},
      {"({sender: [3, 1, 'res:p']})", "none"},
      {"({name: 'x', args: []})", "none"},
      {"[{sender: {view: 3, generation: 1, href: 'res:p'}}]", "none"},
  };
  for (const auto& c : cases) {
    const auto stamp = platform::browser::ReadDocumentStamp(Evaluate(c.code).get());
    const std::string read =
        stamp ? std::to_string(stamp->view) + " " + std::to_string(stamp->generation) + " " + stamp->url : "none";
    EXPECT_EQ(read, c.read) << c.code;
  }
}

TEST_F(ScriptValues, BridgeValuesBecomeScriptValuesAndBack) {
  const BridgeValue value(BridgeList{1, "a", true, 2.5, BridgeValue(), BridgeList{BridgeValue(BridgeList{})}});
  const Value made(platform::browser::MakeScriptValue(context_, value));
  char* json = jsc_value_to_json(made.get(), 0);
  EXPECT_STREQ(json, "[1,\"a\",true,2.5,null,[[]]]");
  g_free(json);
  std::string refusal;
  EXPECT_EQ(platform::browser::ReadBridgeValue(made.get(), {}, refusal), value);
}

}  // namespace

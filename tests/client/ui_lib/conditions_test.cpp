/*
 * Checks the show_when and enable_when attributes of a page, the methods its scripts can call on
 * the host, and the rule that turns animations off. A condition may look at other elements, at a
 * function answered by the app or at a stored setting; evaluating it changes the visibility style
 * or the disabled bit, which the fixture's two helpers read back. The script and animation tests
 * use facts about the system, supplied by a fake provider or as plain numbers.
 */
#include "client/ui_lib/system_facts.h"
#include "tests/client/ui_lib/ui_lib_fixture.h"
#include "tests/service/engine/common/fake_system_information.h"

#include <gtest/gtest.h>

namespace {

using namespace Veilpath::testing;
using platform::htmlkit::Value;

class ConditionsTest : public ::testing::Test {
 protected:
  // Reads the element's own style only, so a hidden parent does not count.
  bool Shown(const char* id) { return host.ById(id).GetStyleAttribute("visibility") != "collapse"; }
  bool Enabled(const char* id) { return !(host.ById(id).State() & platform::htmlkit::state::kDisabled); }

  platform::os::VirtualClock clock;
  TestApp app{clock};
  TestHost host;
};

// Parts of a list are joined by "and", with show_when evaluated before enable_when on the same
// running value. In e1 the absent #x makes it false, and the true test on #y cannot raise it
// again.
TEST_F(ConditionsTest, ConditionTable) {
  app.conditions[L"IsConnected()"] = false;
  host.Load(R"html(<body><input id=y value=1><input id=mode value=""><frame id=f></frame>
    <p id=e1 show_when="#x" enable_when="#y:value==1">missing x</p>
    <p id=e2 show_when="#y:value==1,#mode:value==">both hold</p>
    <p id=e3 show_when="#mode:value,#y">ignored part</p>
    <p id=e4 show_when="#y:value!=2">differs</p>
    <p id=e5 enable_when="IsConnected()">function</p>
    <p id=e6 enable_when="!IsConnected()">inverse function</p>
    <p id=e7 enable_when="config:Key==1">no factory</p>
    <p id=e8 enable_when="!config:Key==1">no factory, inverted</p>
    <p id=e9 show_when="#inner">in a frame</p>
    <p id=e10 show_when="#y:value==2" enable_when="IsOther()">function after a false list</p>
    </body>)html");
  // The frame must be filled before the evaluation, since e9 looks for an element that exists only
  // inside it.
  host.GetDocument().LoadFrame(host.ById("f"), "<body><b id=inner>i</b></body>", {});
  host.EvaluateConditions({}, true);
  EXPECT_FALSE(Shown("e1"));
  EXPECT_FALSE(Enabled("e1"));  // the running value is not reset between the two
  EXPECT_TRUE(Shown("e2"));
  // In e3 the part "#mode:value" has no comparison and is skipped, leaving "#y", which only asks
  // whether the element exists.
  EXPECT_TRUE(Shown("e3"));
  EXPECT_TRUE(Shown("e4"));
  EXPECT_FALSE(Enabled("e5"));
  EXPECT_TRUE(Enabled("e6"));
  // Without a factory a settings condition counts as true, and the '!' of e8 turns that into
  // false.
  EXPECT_TRUE(Enabled("e7"));
  EXPECT_FALSE(Enabled("e8"));
  EXPECT_TRUE(Shown("e9"));
  EXPECT_FALSE(Shown("e10"));
  EXPECT_TRUE(Enabled("e10"));  // a function condition replaces the running value

  host.ById("y").SetValue(Value("2"));
  // The event makes the host evaluate again without a direct call. With y now 2, e2 fails and e10
  // holds.
  host.ById("y").SendEvent(platform::htmlkit::event::kEditValueChanged, host.ById("y"));
  EXPECT_FALSE(Shown("e2"));
  EXPECT_TRUE(Shown("e10"));
}

TEST_F(ConditionsTest, SettingsConditions) {
  FakeConfigFactory factory;
  app.factory = &factory;
  factory.store[L"Key"] = Value("1");
  // The context is appended to the path to form the key, so c, with context ctx, reads "Keyctx"
  // and finds 2 where b reads 1.
  factory.store[L"Keyctx"] = Value("2");
  host.Load(R"(<body><p id=a enable_when="config:Key==1">x</p><p id=b enable_when="config:Key==2">x</p>
    <p id=c enable_when="config:Key==2" rw_context=ctx>x</p><p id=d enable_when="config:Missing==1">x</p></body>)");
  host.EvaluateConditions({}, true);
  EXPECT_TRUE(Enabled("a"));
  EXPECT_FALSE(Enabled("b"));
  EXPECT_TRUE(Enabled("c"));
  EXPECT_TRUE(Enabled("d"));  // a failing load changes nothing
}

TEST_F(ConditionsTest, ScriptMethods) {
  host.Load("<body><p id=p>x</p></body>");
  host.init_page_param1 = L"one";
  host.context_type = L"type";
  host.SetInitParam(L"n", L"v", nullptr);
  // The same name under context c is a separate entry and leaves the first value in place.
  host.SetInitParam(L"n", L"w", L"c");
  // An empty optional means the method was not handled, which differs from a handled call that
  // answers an empty value, as GetInitPageParam2 does.
  const auto call = [&](const char* name, std::vector<Value> arguments = {}) {
    return host.ById("p").CallScriptMethod(name, arguments);
  };
  EXPECT_EQ(call("OsVersion"), std::optional<Value>("Win7"));  // the shared provider says 10.0
  EXPECT_EQ(call("Is64bitPlatform"), std::optional<Value>("0"));
  {
    // The provider the service reports from answers for the client too.
    auto system = std::make_shared<FakeSystemInformation>();
    system->reported_version = FakeSystemInformation::Version(6, 0);
    system->wow64 = true;
    // Installed for this block only, so the calls after it see the shared provider again.
    const ScopedSystemInformation installed(system);
    EXPECT_EQ(call("OsVersion"), std::optional<Value>("belowWin7"));
    EXPECT_EQ(call("Is64bitPlatform"), std::optional<Value>("1"));
    // Changing the installed object is enough, because the version is read at each call. "Win7"
    // stands for 6.1 and above, as 10.0 gave it too.
    system->reported_version = FakeSystemInformation::Version(6, 1);
    EXPECT_EQ(call("OsVersion"), std::optional<Value>("Win7"));
  }

  EXPECT_EQ(call("GetArg", {Value("n")}), std::optional<Value>("v"));
  // With two arguments the context comes first and the name second; three are not handled.
  EXPECT_EQ(call("GetArg", {Value("c"), Value("n")}), std::optional<Value>("w"));
  EXPECT_EQ(call("GetArg", {Value("a"), Value("b"), Value("c")}), std::nullopt);
  EXPECT_EQ(call("GetInitPageParam1"), std::optional<Value>("one"));
  EXPECT_EQ(call("GetInitPageParam2"), std::optional<Value>(""));
  EXPECT_EQ(call("GetContextType"), std::optional<Value>("type"));
  EXPECT_EQ(call("InitIPMUrl", {Value("12")}), std::optional<Value>("12"));
  // Too large for 32 bits, yet the text comes back unchanged.
  EXPECT_EQ(call("InitIPMUrl", {Value("99999999999999")}), std::optional<Value>("99999999999999"));
  EXPECT_EQ(call("Nothing"), std::nullopt);
  // The answer depends on the machine running the test, so only its type is checked.
  EXPECT_TRUE(call("IsDisabledAnimation").value().IsInteger());
  EXPECT_EQ(call("SetHtml", {Value("p"), Value("<b>y</b>")}), std::nullopt);  // done, answered as not handled
  EXPECT_EQ(host.ById("p").InnerHtml(), "<b>y</b>");
}

TEST(SystemFacts, AnimationRule) {
  // Both limits are inclusive: 700 in the second place or 600 in the third turns animations off,
  // and 701 or 601 does not. A third number of zero or below counts as unknown and turns nothing
  // off; -1 is also what the parser below answers when it finds no usable speed.
  EXPECT_TRUE(AnimationsDisabled({false, 700, 2400}));
  EXPECT_FALSE(AnimationsDisabled({false, 701, 2400}));
  EXPECT_TRUE(AnimationsDisabled({true, 1080, 2400}));
  EXPECT_TRUE(AnimationsDisabled({false, 1080, 600}));
  EXPECT_FALSE(AnimationsDisabled({false, 1080, 601}));
  EXPECT_FALSE(AnimationsDisabled({false, 1080, 0}));
  EXPECT_FALSE(AnimationsDisabled({false, 1080, -1}));
  // The first matching line wins and its fraction is cut off, so 2400.123 gives 2400.
  EXPECT_EQ(ProcessorMhzFromCpuInfo("processor\t: 0\ncpu MHz\t\t: 2400.123\ncpu MHz : 1\n"), 2400);
  EXPECT_EQ(ProcessorMhzFromCpuInfo("processor : 0\nBogoMIPS : 50.00\n"), -1);
  EXPECT_EQ(ProcessorMhzFromCpuInfo("cpu MHz : fast\n"), -1);
}

}  // namespace

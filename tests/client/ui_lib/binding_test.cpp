/*
 * Checks how elements with an RW attribute exchange values with configuration items, and how
 * element states are kept as stored bytes. The fixture's page holds four bound inputs, and a save
 * or load runs from the host through items made by the factory set in the app. Without that
 * factory, or when it makes no item, the host answers with an error number. Each step of a test
 * starts from the state the step before it left in host, app and factory.
 */
#include "client/ui_lib/config_item.h"
#include "client/ui_lib/element_states.h"
#include "tests/client/ui_lib/ui_lib_fixture.h"

#include <gtest/gtest.h>

namespace {

using namespace Veilpath::testing;
using platform::htmlkit::Value;
namespace state = platform::htmlkit::state;

// Save and Load answer 0 and touch nothing, so the test sees only what Setup put into the item.
class PlainItem final : public QvCfg_Item {
 public:
  using QvCfg_Item::QvCfg_Item;
  std::wstring GetKey() const override { return Path(); }
  std::uint32_t Save() override { return 0; }
  std::uint32_t Load() override { return 0; }
};

// With no ':' or nothing after it, the one part present serves as both scheme and path, as "a:"
// gives "a" twice.
TEST(ConfigItem, BindingSchemeAndPath) {
  const struct {
    const wchar_t* binding;
    const wchar_t* scheme;
    const wchar_t* path;
  } cases[] = {
      {L"property:veilpath/Settings/Language", L"property", L"veilpath/Settings/Language"},
      {L"Language", L"Language", L"Language"},
      // The path is all that follows the first ':' (a property URI keeps its own).
      {L"property:registry://LocalMachine/Veilpath/LangID", L"property", L"registry://LocalMachine/Veilpath/LangID"},
      {L"a:", L"a", L"a"},
  };
  for (const auto& test : cases) {
    PlainItem item;
    const std::wstring binding = test.binding;
    const Value fallback("5");
    item.Setup(&binding, &fallback, L"ctx", L"conv");
    EXPECT_EQ(item.Scheme(), test.scheme) << test.binding;
    EXPECT_EQ(item.Path(), test.path) << test.binding;
    EXPECT_EQ(item.Value(), fallback);
    EXPECT_EQ(item.Context(), L"ctx");
  }
  // A binding of colons alone and a null binding are both refused whole: not even the context is
  // kept.
  PlainItem untouched;
  const std::wstring colons = L"::";
  untouched.Setup(&colons, nullptr, L"ctx", L"");
  untouched.Setup(nullptr, nullptr, L"ctx", L"");
  EXPECT_TRUE(untouched.Scheme().empty());
  EXPECT_TRUE(untouched.Context().empty());
}

class BindingTest : public ::testing::Test {
 protected:
  BindingTest() {
    host.Load(
        "<body><input id=a RW='property:veilpath/Settings/A' value=1><input id=b RW='B' value=2>"
        "<input id=c RW='C' value=3 disabled><input id=d RW='D' value=4 read_only></body>");
    // SetState takes the bits to set first and the bits to clear second.
    host.ById("c").SetState(state::kDisabled, 0);
  }
  platform::os::VirtualClock clock;
  TestApp app{clock};
  FakeConfigFactory factory;
  TestHost host;
};

TEST_F(BindingTest, SavingAnswers10Then11Then1301) {
  EXPECT_EQ(host.SaveRwElement(host.ById("a"), 0), 10u);
  EXPECT_EQ(host.SaveRwValues(host.GetRootElement(), 0), 1301u);
  app.factory = &factory;
  factory.make_items = false;
  EXPECT_EQ(host.SaveRwElement(host.ById("a"), 0), 11u);
  factory.make_items = true;
  EXPECT_EQ(host.SaveRwValues(host.GetRootElement(), 0), 0u);
  EXPECT_EQ(factory.saved, (std::vector<std::wstring>{L"veilpath/Settings/A", L"B"}));  // not disabled, not read_only
  EXPECT_EQ(factory.store.at(L"B"), Value("2"));
}

TEST_F(BindingTest, AFailingSaveIsReportedAndCounted) {
  app.factory = &factory;
  factory.save_status = 5;
  // A and B both fail with 5 but the caller gets 1301; the two reports show that the failure on A
  // does not stop the save of B.
  EXPECT_EQ(host.SaveRwValues(host.GetRootElement(), 0), 1301u);
  ASSERT_EQ(app.reports.size(), 2u);
  EXPECT_NE(app.reports.front().find(L"not saved"), std::wstring::npos);
}

TEST_F(BindingTest, LoadingWritesStoredValues) {
  app.factory = &factory;
  factory.store[L"B"] = Value("stored");
  host.context_id = L"";
  // D is read_only, which keeps it from being saved but not from being loaded. A has nothing
  // stored either and keeps the page's value.
  EXPECT_EQ(host.LoadRwValues(host.GetRootElement(), true), 2u);  // the last failing load: D has nothing stored
  EXPECT_EQ(host.ById("b").GetValue(), Value("stored"));
  EXPECT_EQ(host.ById("a").GetValue(), Value("1"));
}

TEST_F(BindingTest, ElementStatesAreRestoredWithinTheirMask) {
  host.LoadPage(L"IDR_HTM_PAGE_A", nullptr);
  const auto check = host.ById("a_check");
  const std::wstring key = L"IDR_HTM_PAGE_A:a_state";
  host.RestoreElementStates(check);  // nothing stored: the page's state stays
  EXPECT_EQ(check.State() & kElementStateMask, 0u);

  // The bytes form a little-endian number, so 0x40 in the first one is kChecked.
  app.binary_values[key] = {0x40, 0, 0, 0};
  host.RestoreElementStates(check);
  EXPECT_TRUE(check.State() & state::kChecked);
  app.binary_values[key] = {0xFF, 0xFF, 0xFF, 0xFF};
  host.RestoreElementStates(check);
  EXPECT_EQ(check.State() & 0xFFFF, check.State() & 0xFFFF & ~0u);
  EXPECT_FALSE(check.State() & state::kDisabled);  // outside the mask
  EXPECT_TRUE(check.State() & state::kExpanded);

  app.binary_values[key] = {0x40, 0};  // fewer than four bytes came back
  // The restore above left kChecked on; it is cleared here so that a short read wrongly applied
  // would show.
  check.SetState(0, kElementStateMask);
  host.RestoreElementStates(check);
  EXPECT_FALSE(check.State() & state::kChecked);
  app.reads_without_data = true;  // a store that answers without data
  host.RestoreElementStates(check);
  EXPECT_FALSE(check.State() & state::kChecked);

  // kFocusable lies outside the mask, so of the two bits only 0x40 reaches the store.
  check.SetState(state::kChecked | state::kFocusable, 0);
  host.SaveElementStates(check);
  EXPECT_EQ(app.binary_values.at(key), (std::vector<std::uint8_t>{0x40, 0, 0, 0}));
}

}  // namespace

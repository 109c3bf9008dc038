/*
 * Checks the registry helpers against a store in a temporary folder, so no test sees values from
 * another. The tests put values in through the store directly, then read them through the helpers
 * and compare the result, the output argument and the last error. The helpers set the last error
 * on success too, to 0, so each check of it must follow its call before another helper runs.
 */
#include "service/engine/common/registry_helpers.h"

#include "kzr/base/win32_error.h"
#include "tests/fixtures/scoped_environment.h"
#include "tests/fixtures/temp_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace Veilpath::testing {
namespace {

using kzr::win32::GetLastError;
using platform::registry::MakeExpandableText;
using platform::registry::MakeMultiText;
using platform::registry::MakeText;
using platform::registry::Store;
using platform::registry::Value;
using platform::registry::ValueType;

constexpr wchar_t kKey[] = L"SOFTWARE\\Quorv Software\\Veilpath";

class RegistryHelpersTest : public ::testing::Test {
 protected:
  TempFolder temp_;
  Store store_{temp_.path() / "registry"};
};

// Text and expandable text are accepted, other types are not. A failed read leaves the caller's
// string untouched, which is why each case starts with "kept" and expects it back on failure.
TEST_F(RegistryHelpersTest, ReadHklmStringAcceptsOnlyWellFormedText) {
  const ScopedEnvironmentVariable folder("VEILPATH_HELPER_TEST", "/srv");
  ASSERT_FALSE(store_.SetValue(kKey, L"Plain", MakeText(L"plain")));
  // The variable is filled in on reading, while the backslash stays: the result is /srv\data.
  ASSERT_FALSE(store_.SetValue(kKey, L"Expand", MakeExpandableText(L"%VEILPATH_HELPER_TEST%\\data")));
  // Six bytes of UTF-16LE: a, a terminator, b. Reading stops at the first terminator and succeeds
  // with "a".
  ASSERT_FALSE(store_.SetValue(kKey, L"Early", Value{ValueType::kText, {'a', 0, 0, 0, 'b', 0}}));
  // Three bytes cannot be whole UTF-16 units, so the value is refused with 13, invalid data.
  ASSERT_FALSE(store_.SetValue(kKey, L"Odd", Value{ValueType::kText, {'a', 0, 'b'}}));
  ASSERT_FALSE(store_.SetValue(kKey, L"Multi", MakeMultiText({L"a", L"b"})));
  ASSERT_FALSE(store_.SetDword(kKey, L"Number", 1));
  const struct {
    const wchar_t* name;
    bool ok;
    std::uint32_t error;
    std::wstring text;
  } cases[] = {
      {L"Plain", true, 0, L"plain"},   {L"Expand", true, 0, L"/srv\\data"}, {L"Early", true, 0, L"a"},
      {L"Odd", false, 13, L"kept"},    {L"Multi", false, 13, L"kept"},      {L"Number", false, 13, L"kept"},
      {L"Missing", false, 2, L"kept"},
  };
  for (const auto& c : cases) {
    std::wstring text = L"kept";
    EXPECT_EQ(ReadHklmString(kKey, c.name, text, store_), c.ok) << c.name;
    EXPECT_EQ(GetLastError(), c.error) << c.name;
    EXPECT_EQ(text, c.text) << c.name;
  }
}

// The key does not exist before the write, so reading 42 back proves that writing made it.
TEST_F(RegistryHelpersTest, DwordsNeedExactlyFourBytesAndWritingCreatesTheKey) {
  EXPECT_TRUE(WriteHklmDword(L"SOFTWARE\\New\\Key", L"Value", 42, store_));
  EXPECT_EQ(GetLastError(), 0u);
  std::uint32_t number = 0;
  EXPECT_TRUE(ReadHklmDword(L"SOFTWARE\\New\\Key", L"Value", number, store_));
  EXPECT_EQ(number, 42u);
  ASSERT_FALSE(store_.SetQword(kKey, L"Wide", 1));
  EXPECT_FALSE(ReadHklmDword(kKey, L"Wide", number, store_));
  EXPECT_EQ(GetLastError(), 13u);
  // Only presence counts here: the eight-byte value that ReadHklmDword has just refused still
  // exists.
  EXPECT_TRUE(HklmValueExists(kKey, L"Wide", store_));
  EXPECT_FALSE(HklmValueExists(kKey, L"Nope", store_));
  EXPECT_EQ(GetLastError(), 2u);
}

// An empty key name is refused as an invalid parameter, 87, by reads and writes alike, rather than
// reported as a missing value, 2.
TEST_F(RegistryHelpersTest, MissingKeyNameGives87) {
  std::wstring text;
  std::uint32_t number = 0;
  EXPECT_FALSE(HklmValueExists(L"", L"A", store_));
  EXPECT_EQ(GetLastError(), 87u);
  EXPECT_FALSE(ReadHklmString(L"", L"A", text, store_));
  EXPECT_EQ(GetLastError(), 87u);
  EXPECT_FALSE(ReadHklmDword(L"", L"A", number, store_));
  EXPECT_EQ(GetLastError(), 87u);
  EXPECT_FALSE(WriteHklmDword(L"", L"A", 1, store_));
  EXPECT_EQ(GetLastError(), 87u);
}

// ImagePath lies in the same key and must survive, so the value is removed and not the key.
TEST_F(RegistryHelpersTest, DeleteRefKeyRemovesOnlyTheReferralValue) {
  ASSERT_FALSE(store_.SetText(kServiceKey, L"RefKey", L"ref-123"));
  ASSERT_FALSE(store_.SetText(kServiceKey, L"ImagePath", L"x"));
  EXPECT_TRUE(DeleteRefKey(store_));
  EXPECT_FALSE(HklmValueExists(kServiceKey, L"RefKey", store_));
  EXPECT_TRUE(HklmValueExists(kServiceKey, L"ImagePath", store_));
  // A second delete finds nothing and fails with 2; callers must expect false when no referral was
  // stored.
  EXPECT_FALSE(DeleteRefKey(store_));
  EXPECT_EQ(GetLastError(), 2u);
}

}  // namespace
}  // namespace Veilpath::testing

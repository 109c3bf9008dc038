/*
 * Checks the byte form of registry values, the readers that turn it back into texts and numbers,
 * and the expansion of %NAME% parts in a text. Values come from the Make functions or are put
 * together byte by byte, so the readers also meet data with a missing terminator, an odd length or
 * a type that does not fit its bytes. The readers return a std::error_code, so EXPECT_FALSE on a
 * read means that it succeeded.
 */
#include "platform/registry/value.h"

#include "platform/registry/environment.h"
#include "tests/fixtures/scoped_environment.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace platform::registry {
namespace {

Value TextBytes(ValueType type, std::vector<std::uint8_t> data) { return Value{type, std::move(data)}; }

// A character takes two bytes, low byte first, and a zero pair ends the text. In a multi-text a
// further zero pair ends the list, so {"a", "b"} takes 4 + 4 + 2 = 10 bytes.
TEST(Value, TextKeepsWindowsByteForm) {
  const Value value = MakeText(L"Ab");
  EXPECT_EQ(value.data, (std::vector<std::uint8_t>{'A', 0, 'b', 0, 0, 0}));
  EXPECT_EQ(MakeDword(0x01020304).data, (std::vector<std::uint8_t>{4, 3, 2, 1}));
  EXPECT_EQ(MakeMultiText({L"a", L"b"}).data, (std::vector<std::uint8_t>{'a', 0, 0, 0, 'b', 0, 0, 0, 0, 0}));
}

TEST(Value, TextEndsAtFirstTerminatorAndNeedsEvenLength) {
  const struct {
    const char* what;
    Value value;
    std::error_code result;
    std::wstring text;
  } cases[] = {
      {"cut at first terminator", TextBytes(ValueType::kText, {'a', 0, 0, 0, 'b', 0, 0, 0}), {}, L"a"},
      {"no terminator", TextBytes(ValueType::kText, {'a', 0, 'b', 0}), {}, L"ab"},
      {"empty data", TextBytes(ValueType::kText, {}), {}, L""},
      {"expandable unexpanded", MakeExpandableText(L"%HOME%"), {}, L"%HOME%"},
      {"odd byte length", TextBytes(ValueType::kText, {'a', 0, 'b'}), RegistryError::kWrongType, L"unchanged"},
      {"multi-text", MakeMultiText({L"a"}), RegistryError::kWrongType, L"unchanged"},
      {"dword", MakeDword(1), RegistryError::kWrongType, L"unchanged"},
  };
  for (const auto& c : cases) {
    // Preset so that a refused read also proves that it left the caller's text alone.
    std::wstring text = L"unchanged";
    EXPECT_EQ(ReadText(c.value, text), c.result) << c.what;
    EXPECT_EQ(text, c.text) << c.what;
  }
}

TEST(Value, NumbersNeedTheirTypeAndExactLength) {
  std::uint32_t dword = 0;
  std::uint64_t qword = 0;
  EXPECT_FALSE(ReadDword(MakeDword(0xFFFFFFFE), dword));
  EXPECT_EQ(dword, 0xFFFFFFFEu);
  EXPECT_FALSE(ReadQword(MakeQword(0x0102030405060708), qword));
  EXPECT_EQ(qword, 0x0102030405060708u);
  EXPECT_EQ(ReadDword(MakeQword(1), dword), RegistryError::kWrongType);
  // The type tag fits but eight bytes follow it, so the length has to be checked apart from the
  // tag.
  EXPECT_EQ(ReadDword(Value{ValueType::kDword, MakeQword(1).data}, dword), RegistryError::kWrongType);
  EXPECT_EQ(ReadDword(Value{ValueType::kDword, {1, 2}}, dword), RegistryError::kWrongType);
  EXPECT_EQ(ReadQword(MakeDword(1), qword), RegistryError::kWrongType);
  EXPECT_EQ(ReadDword(MakeText(L"1"), dword), RegistryError::kWrongType);
}

TEST(Value, MultiTextStopsAtEmptyTextAndCopesWithMissingEnd) {
  std::vector<std::wstring> texts;
  // The empty text does not come back, and it must not hide the text after it.
  EXPECT_FALSE(ReadMultiText(MakeMultiText({L"one", L"", L"two"}), texts));
  EXPECT_EQ(texts, (std::vector<std::wstring>{L"one", L"two"}));
  // A single unit without any terminator still counts as a text, and the two texts of the read
  // before are replaced, not added to.
  EXPECT_FALSE(ReadMultiText(Value{ValueType::kMultiText, {'x', 0}}, texts));
  EXPECT_EQ(texts, std::vector<std::wstring>{L"x"});
  EXPECT_FALSE(ReadMultiText(MakeMultiText({}), texts));
  EXPECT_TRUE(texts.empty());
  EXPECT_EQ(ReadMultiText(MakeText(L"a"), texts), RegistryError::kWrongType);
}

TEST(Environment, ExpandsSetNamesAndKeepsOthers) {
  const Veilpath::testing::ScopedEnvironmentVariable set("VEILPATH_TEST_FOLDER", "/opt/x");
  const Veilpath::testing::ScopedEnvironmentVariable unset("VEILPATH_TEST_UNSET", std::nullopt);
  EXPECT_EQ(ExpandEnvironmentText(L"%VEILPATH_TEST_FOLDER%\\bin"), L"/opt/x\\bin");
  EXPECT_EQ(ExpandEnvironmentText(L"%VEILPATH_TEST_UNSET%-%VEILPATH_TEST_FOLDER%"), L"%VEILPATH_TEST_UNSET%-/opt/x");
  // A percent sign without a partner names nothing, and a pair with nothing between encloses no
  // name, so both stay as written.
  EXPECT_EQ(ExpandEnvironmentText(L"100% sure"), L"100% sure");
  EXPECT_EQ(ExpandEnvironmentText(L"%%"), L"%%");
}

}  // namespace
}  // namespace platform::registry

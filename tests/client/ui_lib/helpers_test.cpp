/*
 * Checks the library's small helpers one at a time, without showing a window. Most tests feed a
 * helper fixed input and compare the whole result, including what it leaves untouched when it
 * fails. The element tests load a page into a test host and query its elements, and the store test
 * writes below a temporary folder. No test relies on state left by another, so they can run in any
 * order.
 */
#include "client/ui_lib/element_classes.h"
#include "client/ui_lib/qv_htm_file.h"
#include "client/ui_lib/text_conversion.h"
#include "client/ui_lib/user_binary_store.h"
#include "platform/htmlkit/dom/kit.h"
#include "tests/client/ui_lib/ui_lib_fixture.h"
#include "tests/fixtures/temp_folder.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using namespace Veilpath::testing;
namespace state = platform::htmlkit::state;

TEST(FragmentPool, FragmentsByIdLocalisedWithoutPictures) {
  QvHtm_File pool;
  ASSERT_TRUE(pool.LoadPool());
  std::wstring text = L"untouched";
  // An unknown id returns false and must leave the caller's string as it was, which is why the
  // text starts with a recognisable value.
  EXPECT_FALSE(pool.GetFragmentText(L"missing", text));
  EXPECT_EQ(text, L"untouched");
  ASSERT_TRUE(pool.GetFragmentText(L"flash_not_installed", text));
  EXPECT_EQ(text, L"<div id=\"flash_not_installed\"><b>No player</b></div>");
  std::string inner;
  ASSERT_TRUE(pool.GetFragmentUtf8("toaster_body", inner, false));
  EXPECT_NE(inner.find("Sixteen"), std::string::npos);  // the [IDS] pass ran
  EXPECT_NE(inner.find("<img"), std::string::npos);
  // Pictures of the pool are never loaded; anything else is left to the kit.
  platform::htmlkit::Document scratch(std::make_shared<platform::htmlkit::Kit>(platform::os::RealClock::Instance()),
                                      {});
  EXPECT_EQ(pool.OnLoadData(scratch, {"res:ab", platform::htmlkit::DataKind::kImage, {}}),
            platform::htmlkit::LoadResult::kDiscard);
  EXPECT_EQ(pool.OnLoadData(scratch, {"res:x.css", platform::htmlkit::DataKind::kStyle, {}}),
            platform::htmlkit::LoadResult::kOk);
}

TEST(Helpers, TextConversions) {
  EXPECT_EQ(ToAnsi(L""), "");
  EXPECT_EQ(ToUtf8(L"\u00e9"), "\xC3\xA9");
  EXPECT_EQ(ToAnsi(L"\u00e9"), "\xC3\xA9");  // the ANSI code page is UTF-8 here
  EXPECT_FALSE(ProgramFolderPath(L"x").empty());
  EXPECT_TRUE(ProgramFolderPath(L"x").ends_with(L"/x"));
}

TEST(Helpers, DecimalNumbersUpToTheirBound) {
  // The bound is inclusive, so 65535 passes and 65536 does not. Leading zeros don't count against
  // the length, and the last row is too large even for 64 bits, so it must be refused rather than
  // wrap round to a small number.
  const std::pair<std::wstring_view, std::optional<std::uint32_t>> cases[] = {
      {L"1033", 1033},
      {L"0", 0},
      {L"0065535", 65535},
      {L"65536", std::nullopt},
      {L"", std::nullopt},
      {L"1033x", std::nullopt},
      {L" 1033", std::nullopt},
      {L"-1", std::nullopt},
      {L"99999999999999999999999", std::nullopt},
  };
  for (const auto& [text, number] : cases) EXPECT_EQ(DecimalNumber(text, 65535), number) << text.size();
}

TEST(Helpers, ElementClasses) {
  // The clock is declared first and is therefore destroyed last, after the app that was built with
  // it.
  platform::os::VirtualClock clock;
  TestApp app{clock};
  TestHost host;
  host.Load(R"(<body><input id=edit><textarea id=area></textarea><input type=password id=pass>
    <button id=button>b</button><select id=drop size=1><option>a</select>
    <div class=qv_combobox><span class=txt id=combo>t</span></div><p class=edit_cur_item id=item>i</p>
    <div id=outer><div id=inner><p id=deep>d</p></div></div></body>)");
  for (const char* id : {"edit", "area", "pass", "combo", "item"}) EXPECT_TRUE(IsTextInputElement(host.ById(id))) << id;
  for (const char* id : {"button", "drop", "deep"}) EXPECT_FALSE(IsTextInputElement(host.ById(id))) << id;
  EXPECT_FALSE(IsTextInputElement({}));
  // Only the outer element is collapsed. The paragraph two levels below must notice it, so the
  // search goes beyond the direct parent, while the collapsed element itself doesn't count as its
  // own ancestor.
  host.ById("outer").SetState(state::kCollapsed, 0);
  EXPECT_TRUE(IsInCollapsedAncestor(host.ById("deep")));
  EXPECT_FALSE(IsInCollapsedAncestor(host.ById("outer")));
  EXPECT_FALSE(IsInCollapsedAncestor(host.GetRootElement()));
}

TEST(UserBinaryStore, ValuesRoundTripPerUser) {
  TempFolder folder;
  const UserBinaryStore store(folder.path() / "registry");
  std::uint8_t buffer[16] = {};
  // A value no read here could produce, so the check after the failed read proves that the count
  // was left alone.
  std::uint32_t read = 99;
  // Nothing has been written yet, and a missing value is reported as 2 rather than 0.
  EXPECT_EQ(store.Read(L"rect_v8_X", buffer, sizeof buffer, &read), 2);
  EXPECT_EQ(read, 99u);
  const std::uint8_t rect[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  EXPECT_EQ(store.Write(L"rect_v8_X", rect, sizeof rect), 0);
  EXPECT_EQ(store.Read(L"rect_v8_X", buffer, sizeof buffer, &read), 0);
  EXPECT_EQ(read, 16u);
  EXPECT_EQ(std::memcmp(buffer, rect, sizeof rect), 0);
  EXPECT_TRUE(std::filesystem::exists(folder.path() / "registry"));
}

}  // namespace

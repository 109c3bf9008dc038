/*
 * Checks the generator that turns a folder of pages and an optional folder of string tables into
 * source text for the program's resource table. The first tests run it on temporary folders and
 * look for fragments of the generated source or of the error. The last one looks resources up in
 * the table linked into this test program, so it covers the generated result in use.
 */
#include "client/browser/resource_table_source.h"

#include "client/browser/resource_module.h"
#include "client/browser/string_block.h"
#include "tests/fixtures/file_text.h"
#include "tests/fixtures/temp_folder.h"

#include <gtest/gtest.h>

namespace {

using Veilpath::testing::TempFolder;

// Creates the parent folders first, so a test can name a nested path directly.
void WriteFile(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  Veilpath::testing::WriteText(path, text);
}

// Hyphen and dot both become an underscore, so bg-1.png and bg.1.png both give IDR_HTM_BG_1_PNG. A
// lookup could not tell them apart, so the generator reports an error and returns no source.
TEST(ResourceTableSource, TwoFilesOfOneResourceNameFailTheBuild) {
  TempFolder folder;
  WriteFile(folder.path() / "html/bg-1.png", "a");
  WriteFile(folder.path() / "html/bg.1.png", "b");
  const auto table = GenerateResourceTable(folder.path() / "html", std::nullopt);
  ASSERT_TRUE(table.error);
  EXPECT_NE(table.error->find("bg-1.png"), std::string::npos);
  EXPECT_NE(table.error->find("IDR_HTM_BG_1_PNG"), std::string::npos);
  EXPECT_TRUE(table.source.empty());
}

// The short form applies to pages in the pages folder. The file of the same name one level up
// keeps its extension and so does not clash, and the image in pages keeps both folder and
// extension.
TEST(ResourceTableSource, PagesAreNamedWithoutFolderAndExtension) {
  TempFolder folder;
  WriteFile(folder.path() / "html/pages/dialog_about.htm", "<p>");
  WriteFile(folder.path() / "html/pages/logo.png", "png");
  WriteFile(folder.path() / "html/dialog_about.htm", "<p>");
  const auto table = GenerateResourceTable(folder.path() / "html", std::nullopt);
  ASSERT_FALSE(table.error) << *table.error;
  EXPECT_NE(table.source.find("L\"IDR_HTM_DIALOG_ABOUT\", kzr::common_ui::kRtHtml"), std::string::npos);
  EXPECT_NE(table.source.find("L\"IDR_HTM_DIALOG_ABOUT_HTM\""), std::string::npos);
  EXPECT_NE(table.source.find("L\"IDR_HTM_PAGES_LOGO_PNG\""), std::string::npos);

  // Case and extension both vanish from a page's name, so this file also becomes
  // IDR_HTM_DIALOG_ABOUT and collides with dialog_about.htm.
  WriteFile(folder.path() / "html/pages/DIALOG_ABOUT.html", "<p>");
  EXPECT_TRUE(GenerateResourceTable(folder.path() / "html", std::nullopt).error);
}

TEST(ResourceTableSource, BadStringTablesFailTheBuild) {
  TempFolder folder;
  WriteFile(folder.path() / "html/page.htm", "<p>");
  WriteFile(folder.path() / "strings/1033.txt", "1 = a\n1 = b\n");
  auto table = GenerateResourceTable(folder.path() / "html", folder.path() / "strings");
  ASSERT_TRUE(table.error);
  EXPECT_NE(table.error->find("1033.txt:2"), std::string::npos);

  // The broken table is removed so that the next failure can come only from the file name, which
  // has to be a language id.
  std::filesystem::remove(folder.path() / "strings/1033.txt");
  WriteFile(folder.path() / "strings/english.txt", "1 = a\n");
  table = GenerateResourceTable(folder.path() / "html", folder.path() / "strings");
  ASSERT_TRUE(table.error);
  EXPECT_NE(table.error->find("<language id>.txt"), std::string::npos);
}

TEST(ResourceTableSource, GeneratedTableIsWhatTheProgramLinks) {
  // The test program links the table of tests/client/browser/resources.
  const auto& module = kzr::common_ui::ProgramModule();
  const auto* page = module.Find(L"IDR_HTM_LOADING_HTM", kzr::common_ui::kRtHtml);
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(std::string(page->data.begin(), page->data.end()), "<html><body>loading</body></html>\n");
  // Names match in any case, but the type has to match as well: the same name asked for as an
  // image is not found.
  EXPECT_NE(module.Find(L"idr_htm_loading_htm", kzr::common_ui::kRtHtml), nullptr);
  EXPECT_EQ(module.Find(L"IDR_HTM_LOADING_HTM", kzr::common_ui::kHtmlImg), nullptr);
  EXPECT_NE(module.Find(L"IDR_HTM_IMAGES_SHOT_PNG", kzr::common_ui::kHtmlImg), nullptr);
  EXPECT_NE(module.Find(L"IDR_HTM_ARROW_CUR", kzr::common_ui::kRtCursor), nullptr);

  // A string is found in two steps, first the block for its id and language, then the slot. Id 16
  // is slot 0 of its block, and id 100 is slot 100 % 16 = 4.
  const auto* hebrew = module.FindStringBlock(kzr::common_ui::StringBlockOf(16), 1037);
  ASSERT_NE(hebrew, nullptr);
  EXPECT_EQ(kzr::common_ui::ReadBlockString(hebrew->data, 0), std::optional<std::wstring>(L"Shesh-esre"));
  const auto* english = module.FindStringBlock(kzr::common_ui::StringBlockOf(100), 1033);
  ASSERT_NE(english, nullptr);
  EXPECT_EQ(kzr::common_ui::ReadBlockString(english->data, 100 % 16), std::optional<std::wstring>(L"Hello\nWorld"));
}

}  // namespace

/*
 * Writes through OFileCommStream into a temporary folder and checks the resulting file, its mode
 * and the errors. Opening must create the file itself: an existing file, a link or a missing
 * folder makes it fail.
 */
#include "kzr/commchannel/file_comm_stream.h"

#include "kzr/base/win32_error.h"
#include "tests/fixtures/file_text.h"
#include "tests/fixtures/temp_folder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace CommChannel {
namespace {

using Veilpath::testing::ReadText;
using Veilpath::testing::TempFolder;
using Veilpath::testing::WriteText;

// Only a view of the text, which must outlive the span.
std::span<const std::uint8_t> BytesOf(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

TEST(FileCommStream, CreatesANewFileOfItsOwnWithTheGivenMode) {
  TempFolder temp;
  OFileCommStream stream;
  // 0700 has owner bits only, so a usual umask such as 022 takes nothing from it.
  ASSERT_EQ(stream.Open((temp.path() / "setup").wstring(), 0700), 0U);
  EXPECT_EQ(stream.Write(BytesOf("abc")), 0U);
  EXPECT_EQ(stream.Sync(), 0U);
  EXPECT_EQ(stream.Close(), 0U);
  EXPECT_EQ(stream.Write(BytesOf("d")), kzr::win32::kInvalidHandle);
  EXPECT_EQ(ReadText(temp.path() / "setup"), "abc");
  struct stat info {};
  ASSERT_EQ(::stat((temp.path() / "setup").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700U);
}

TEST(FileCommStream, NeverReplacesAFileNorFollowsALink) {
  TempFolder temp;
  WriteText(temp.path() / "in_place", "kept");
  // The link dangles on purpose: an open that followed it would create "target", which the last
  // check would notice.
  std::filesystem::create_symlink(temp.path() / "target", temp.path() / "link");
  OFileCommStream stream;
  EXPECT_EQ(stream.Open((temp.path() / "in_place").wstring()), kzr::win32::kAlreadyExists);
  EXPECT_NE(stream.Open((temp.path() / "link").wstring()), 0U);
  EXPECT_NE(stream.Open((temp.path() / "missing/file").wstring()), 0U);
  EXPECT_FALSE(stream.IsOpen());
  EXPECT_EQ(ReadText(temp.path() / "in_place"), "kept");
  EXPECT_FALSE(std::filesystem::exists(temp.path() / "target"));
}

}  // namespace
}  // namespace CommChannel

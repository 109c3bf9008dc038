/*
 * Points TMPDIR at a fresh folder, takes two names from GetTempFile and checks with stat that both
 * are distinct, empty regular files directly in that folder.
 */
#include "kzr/base/temp_file.h"

#include "platform/os/utf8.h"
#include "tests/fixtures/scoped_environment.h"
#include "tests/fixtures/temp_folder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

namespace kzr::root {
namespace {

TEST(TempFile, CreatesUniqueOwnerOnlyFilesInTheTempFolder) {
  const Veilpath::testing::TempFolder temp;
  const std::filesystem::path& folder = temp.path();
  std::string first;
  std::string second;
  {
    // The override is bound to this block; the names go into the outer strings so that they
    // outlive it.
    const Veilpath::testing::ScopedEnvironmentVariable tmpdir("TMPDIR", folder.string());
    first = platform::os::Utf8FromWide(CStr::GetTempFile());
    second = platform::os::Utf8FromWide(CStr::GetTempFile());
  }
  ASSERT_FALSE(first.empty());
  ASSERT_FALSE(second.empty());
  EXPECT_NE(first, second);
  for (const auto& name : {first, second}) {
    EXPECT_EQ(std::filesystem::path(name).parent_path(), folder);
    struct stat info {};
    ASSERT_EQ(::stat(name.c_str(), &info), 0) << name;
    EXPECT_TRUE(S_ISREG(info.st_mode));
    // st_mode also holds the file type, so the mask is needed: 0100600 & 0777 is 0600.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(info.st_size, 0);
  }
}

}  // namespace
}  // namespace kzr::root

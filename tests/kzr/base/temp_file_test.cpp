#include "kzr/base/temp_file.h"

#include "kzr/base/utf8.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

namespace kzr::root {
namespace {

TEST(TempFile, CreatesUniqueOwnerOnlyFilesInTheTempFolder) {
  const auto folder = std::filesystem::temp_directory_path() /
                      ("tempfile-test-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const char* previous = std::getenv("TMPDIR");
  const std::string saved = previous ? previous : "";
  ::setenv("TMPDIR", folder.c_str(), 1);

  const auto first = kzr::base::Utf8FromWide(CStr::GetTempFile());
  const auto second = kzr::base::Utf8FromWide(CStr::GetTempFile());

  if (previous) ::setenv("TMPDIR", saved.c_str(), 1); else ::unsetenv("TMPDIR");
  ASSERT_FALSE(first.empty());
  ASSERT_FALSE(second.empty());
  EXPECT_NE(first, second);
  for (const auto& name : {first, second}) {
    EXPECT_EQ(std::filesystem::path(name).parent_path(), folder);
    struct stat info {};
    ASSERT_EQ(::stat(name.c_str(), &info), 0) << name;
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(info.st_size, 0);
  }
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace kzr::root

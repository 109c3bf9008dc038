/*
 * Checks PrepareUserFolder, which makes or adopts the client's folder inside the user's run folder
 * and returns an empty string on success or else the problem as text. The tests go through a
 * missing, an open and a private run folder, then links and foreign owners.
 */
#include "client/app/system/user_folder.h"

#include "tests/fixtures/temp_folder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace Veilpath::testing {
namespace {

// Uses lstat so that a link is not followed, and gives 0 when the path cannot be read.
mode_t ModeOf(const std::filesystem::path& path) {
  struct stat status {};
  return ::lstat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : 0;
}

TEST(UserFolder, MadePrivateInTheUsersRunFolder) {
  TempFolder temp;
  const auto run = temp.path() / "run-user";
  const auto folder = run / "veilpath";
  const uid_t uid = ::getuid();

  const std::string missing = PrepareUserFolder(folder, uid);
  EXPECT_NE(missing.find("\"" + run.string() + "\" is missing"), std::string::npos) << missing;

  std::filesystem::create_directory(run);
  // Sets the mode explicitly, since the mode of a newly created directory depends on the umask.
  std::filesystem::permissions(run, std::filesystem::perms(0777));
  EXPECT_NE(PrepareUserFolder(folder, uid).find("is not the user's own folder"), std::string::npos)
      << "a run folder others may write";
  std::filesystem::permissions(run, std::filesystem::perms(0700));

  EXPECT_EQ(PrepareUserFolder(folder, uid), "");
  EXPECT_EQ(ModeOf(folder), 0700u);
  // The two levels are treated differently: an open run folder is refused, while an open folder of
  // the user's own inside it is narrowed to 0700.
  std::filesystem::permissions(folder, std::filesystem::perms(0777));
  EXPECT_EQ(PrepareUserFolder(folder, uid), "");
  EXPECT_EQ(ModeOf(folder), 0700u) << "others lose their access";
}

TEST(UserFolder, ALinkInItsPlaceIsRefused) {
  TempFolder temp;
  const auto run = temp.path() / "run-user";
  std::filesystem::create_directory(run);
  std::filesystem::create_directory(temp.path() / "elsewhere");
  std::filesystem::create_directory_symlink(temp.path() / "elsewhere", run / "veilpath");
  const std::string problem = PrepareUserFolder(run / "veilpath", ::getuid());
  EXPECT_NE(problem.find("is not the user's own folder (or is a link)"), std::string::npos) << problem;
  std::filesystem::create_directory_symlink(run, temp.path() / "linked-run");
  EXPECT_NE(PrepareUserFolder(temp.path() / "linked-run" / "veilpath", ::getuid()), "") << "a linked run folder";
}

TEST(UserFolder, AnotherUsersFolderIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a folder to another user";
  TempFolder temp;
  const auto folder = temp.path() / "veilpath";
  std::filesystem::create_directory(folder);
  ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
  // The uid passed in decides, not the one the process runs as: the same folder is refused for 0
  // and accepted for 65534, though the test runs as root.
  EXPECT_NE(PrepareUserFolder(folder, 0), "");
  EXPECT_EQ(PrepareUserFolder(folder, 65534), "") << "it is 65534's own";
}

}  // namespace
}  // namespace Veilpath::testing

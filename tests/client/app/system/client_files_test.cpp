/*
 * Checks where the client's per-user files go and how their folders are made. The path tests set
 * the environment through scoped variables, so each block sees only its own values. The folder
 * test then runs MakePrivateFolders on a real temporary tree and reads the modes back.
 */
#include "client/app/system/client_files.h"

#include "tests/fixtures/scoped_environment.h"
#include "tests/fixtures/temp_folder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

namespace Veilpath::testing {
namespace {

TEST(ClientFiles, TheUsersXdgFoldersElseTheHomesElseNone) {
  {
    const ScopedEnvironmentVariable state("XDG_STATE_HOME", "/home/u/.state");
    const ScopedEnvironmentVariable config("XDG_CONFIG_HOME", "/home/u/.conf");
    EXPECT_EQ(ClientDumpsFolder(), "/home/u/.state/veilpath/dumps");
    EXPECT_EQ(UiLogFile(), "/home/u/.state/veilpath/log/UserInterface.log");
    EXPECT_EQ(SignedConfigFile(), "/home/u/.conf/veilpath/config/veilpath.cfg");
  }
  {
    const ScopedEnvironmentVariable state("XDG_STATE_HOME", "relative");
    const ScopedEnvironmentVariable config("XDG_CONFIG_HOME", std::nullopt);
    // HOME is used only where the XDG variable is unusable: state then goes below .local/state and
    // configuration below .config.
    const ScopedEnvironmentVariable home("HOME", "/home/u");
    EXPECT_EQ(ClientDumpsFolder(), "/home/u/.local/state/veilpath/dumps") << "a relative XDG folder counts as none";
    EXPECT_EQ(SignedConfigFile(), "/home/u/.config/veilpath/config/veilpath.cfg");
  }
  const ScopedEnvironmentVariable state("XDG_STATE_HOME", std::nullopt);
  const ScopedEnvironmentVariable config("XDG_CONFIG_HOME", std::nullopt);
  // A relative HOME counts as none too, so with no XDG folder left each path comes back empty.
  const ScopedEnvironmentVariable home("HOME", "relative");
  EXPECT_EQ(ClientDumpsFolder(), "");
  EXPECT_EQ(UiLogFile(), "");
  EXPECT_EQ(SignedConfigFile(), "");
}

TEST(ClientFiles, PrivateFoldersAreMadeOwnerOnlyAndExistingOnesKept) {
  TempFolder temp;
  std::filesystem::create_directories(temp.path() / "kept");
  std::filesystem::permissions(temp.path() / "kept", std::filesystem::perms(0755));
  ASSERT_TRUE(MakePrivateFolders(temp.path() / "kept/veilpath/config"));
  struct stat info {};
  for (const auto* made : {"kept/veilpath", "kept/veilpath/config"}) {
    ASSERT_EQ(::stat((temp.path() / made).c_str(), &info), 0);
    // The mask drops the file type bits, leaving the permissions to compare.
    EXPECT_EQ(info.st_mode & 0777, 0700u) << made;
  }
  ASSERT_EQ(::stat((temp.path() / "kept").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0755u);
  std::ofstream(temp.path() / "file") << "x";
  // A regular file is refused both as the folder itself and as a parent, and so is an empty path.
  EXPECT_FALSE(MakePrivateFolders(temp.path() / "file"));
  EXPECT_FALSE(MakePrivateFolders(temp.path() / "file/below"));
  EXPECT_FALSE(MakePrivateFolders({}));
}

}  // namespace
}  // namespace Veilpath::testing

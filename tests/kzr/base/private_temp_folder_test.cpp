// Where a private folder goes (a temporary folder in which nobody else can
// rename the caller's entries, else the user's run folder, else the caller's
// own), and which folders of earlier runs go. Strangers' folders need root.
#include "kzr/base/private_temp_folder.h"

#include "kzr/base/win32_error.h"
#include "platform/os/clock.h"
#include "platform/os/process.h"
#include "tests/fixtures/file_text.h"
#include "tests/fixtures/scoped_environment.h"
#include "tests/fixtures/temp_folder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>

namespace kzr::base {
namespace {

using Veilpath::testing::ScopedEnvironmentVariable;

constexpr char kPrefix[] = "vp-test-";
constexpr uid_t kStranger = 4242;

class PrivateTempFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "folders of another user need root to make";
  }
  std::filesystem::path Folder(const std::string& name, mode_t mode, uid_t owner = 0) const {
    const auto folder = temp_.path() / name;
    std::filesystem::create_directory(folder);
    EXPECT_EQ(::chown(folder.c_str(), owner, owner), 0);
    EXPECT_EQ(::chmod(folder.c_str(), mode), 0);
    return folder;
  }

  Veilpath::testing::TempFolder temp_;
};

TEST_F(PrivateTempFolderTest, OnlyATemporaryFolderNobodyElseCanRenameInIsUsed) {
  const auto runtime = Folder("runtime", 0700);
  const auto state = Folder("state", 0700);
  const auto file = temp_.path() / "a-file";
  Veilpath::testing::WriteText(file, "");
  const struct {
    const char* what;
    std::filesystem::path tmpdir;
    std::filesystem::path parent;
  } rows[] = {
      {"the user's own", Folder("own", 0755), temp_.path() / "own"},
      {"root's, open to all with the sticky bit", Folder("sticky", 01777), temp_.path() / "sticky"},
      {"root's, open to all without it", Folder("open", 0777), runtime},
      {"root's, its group may write", Folder("group", 0770), runtime},
      {"a stranger's", Folder("stranger", 0755, kStranger), runtime},
      {"a stranger's with the sticky bit", Folder("stranger-sticky", 01777, kStranger), runtime},
      {"missing", temp_.path() / "missing", runtime},
      {"a file", file, runtime},
  };
  const ScopedEnvironmentVariable runtime_variable("XDG_RUNTIME_DIR", runtime.string());
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    const ScopedEnvironmentVariable tmpdir("TMPDIR", row.tmpdir.string());
    auto made = PrivateTempFolder::Make(kPrefix, {state});
    ASSERT_TRUE(made.has_value());
    EXPECT_EQ(made->Path().parent_path(), row.parent);
    EXPECT_TRUE(made->Path().filename().string().starts_with(kPrefix));
    struct stat info {};
    ASSERT_EQ(::lstat(made->Path().c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_mode & 07777, 0700U);
    EXPECT_EQ(info.st_uid, ::geteuid());
    // What goes in, through the descriptor, goes with it.
    const platform::os::UniqueFd inner(
        ::openat(made->Descriptor(), "setup", O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    EXPECT_TRUE(inner.valid());
    const auto path = made->Path();
    made->Remove();
    EXPECT_FALSE(std::filesystem::exists(path));
  }

  // Neither the temporary nor the run folder: the caller's own; none at all: nothing, with the reason.
  const ScopedEnvironmentVariable tmpdir("TMPDIR", (temp_.path() / "open").string());
  const ScopedEnvironmentVariable open_runtime("XDG_RUNTIME_DIR", (temp_.path() / "stranger").string());
  auto made = PrivateTempFolder::Make(kPrefix, {state});
  ASSERT_TRUE(made.has_value());
  EXPECT_EQ(made->Path().parent_path(), state);
  made->Remove();
  EXPECT_FALSE(PrivateTempFolder::Make(kPrefix, {temp_.path() / "group"}).has_value());
  EXPECT_NE(kzr::win32::GetLastError(), kzr::win32::kSuccess);
}

TEST_F(PrivateTempFolderTest, EarlierRunsFoldersGoButNotOnesStillHeldNorAnythingElse) {
  const auto tmp = Folder("tmp", 01777);
  const ScopedEnvironmentVariable tmpdir("TMPDIR", tmp.string());
  const ScopedEnvironmentVariable no_runtime("XDG_RUNTIME_DIR", std::nullopt);

  // An earlier run's, with a tree in it and a link out of it.
  const auto outside = Folder("outside", 0700);
  Veilpath::testing::WriteText(outside / "keep", "kept");
  std::filesystem::path earlier;
  {
    auto made = PrivateTempFolder::Make(kPrefix, {});
    ASSERT_TRUE(made.has_value());
    earlier = made->Path();
  }
  std::filesystem::create_directories(earlier / "a" / "b");
  Veilpath::testing::WriteText(earlier / "a" / "b" / "file", "x");
  std::filesystem::create_directory_symlink(outside, earlier / "link");

  // One this process holds, one a running child holds (its working folder).
  auto held = PrivateTempFolder::Make(kPrefix, {});
  ASSERT_TRUE(held.has_value());
  std::filesystem::path child_held;
  std::shared_ptr<platform::os::Process> child;
  {
    auto made = PrivateTempFolder::Make(kPrefix, {});
    ASSERT_TRUE(made.has_value());
    child_held = made->Path();
    const platform::os::UniqueFd sleep(::open("/bin/sleep", O_RDONLY | O_CLOEXEC));
    child = platform::os::Process::Spawn({.program = "/bin/sleep",
                                          .arguments = {"30"},
                                          .program_descriptor = sleep.get(),
                                          .working_folder_descriptor = made->Descriptor()})
                .process;
    ASSERT_NE(child, nullptr);
  }
  // Not the caller's, not of the name, not a folder of its own.
  const auto strangers = Folder(std::string("tmp/") + kPrefix + "stranger", 0700, kStranger);
  const auto other = Folder("tmp/other-name", 0700);
  std::filesystem::create_directory_symlink(outside, tmp / (std::string(kPrefix) + "link"));

  EXPECT_EQ(RemoveEarlierPrivateTempFolders(kPrefix, {}), 1U);
  EXPECT_FALSE(std::filesystem::exists(earlier));
  EXPECT_EQ(Veilpath::testing::ReadText(outside / "keep"), "kept") << "a link is removed, not followed";
  for (const auto& stays : {held->Path(), child_held, strangers, other, tmp / (std::string(kPrefix) + "link")}) {
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(stays))) << stays;
  }

  // Once the child and the holder let go, theirs go too.
  ASSERT_TRUE(child->Terminate(std::chrono::seconds(5), platform::os::RealClock::Instance()));
  held.reset();
  EXPECT_EQ(RemoveEarlierPrivateTempFolders(kPrefix, {}), 2U);
  EXPECT_FALSE(std::filesystem::exists(child_held));
}

}  // namespace
}  // namespace kzr::base

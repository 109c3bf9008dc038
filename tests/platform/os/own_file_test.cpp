/*
 * Exercises OpenOwnFileToAppend from both sides. One case opens the same path twice and reads back
 * the joined text and the mode. The other puts a symbolic link, two FIFOs and, when run as root,
 * another user's file at the name, and expects an empty descriptor for each. Targets are read
 * again afterwards, because a refusal that came after a write would still have done harm.
 */
#include "platform/os/own_file.h"

#include "tests/fixtures/file_text.h"
#include "tests/fixtures/temp_folder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

namespace platform::os {
namespace {

using Veilpath::testing::TempFolder;

TEST(OwnFile, AppendsToTheCallersFileAndMakesAMissingOnePrivate) {
  const TempFolder folder;
  // The name does not exist yet, so the first open has to create it and the second has to add to
  // it: truncating would leave only "two\n".
  const auto file = folder.path() / "log";
  {
    const UniqueFd fd = OpenOwnFileToAppend(file, 0600);
    ASSERT_TRUE(fd);
    ASSERT_EQ(::write(fd.get(), "one\n", 4), 4);
  }
  {
    const UniqueFd fd = OpenOwnFileToAppend(file, 0600);
    ASSERT_TRUE(fd);
    ASSERT_EQ(::write(fd.get(), "two\n", 4), 4);
  }
  EXPECT_EQ(Veilpath::testing::ReadText(file), "one\ntwo\n");
  EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

// What someone else may plant at the name: nothing is followed, nothing waits.
TEST(OwnFile, LinksFifosAndAnotherUsersFileAreRefusedAtOnce) {
  const TempFolder folder;
  const auto target = folder.path() / "target";
  std::ofstream(target) << "kept";
  std::filesystem::create_symlink(target, folder.path() / "link");
  ASSERT_EQ(::mkfifo((folder.path() / "fifo").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo((folder.path() / "read_fifo").c_str(), 0600), 0);
  // A non-blocking open for writing fails by itself on a FIFO without a reader, but succeeds once
  // there is one. This reader takes that help away from "read_fifo". O_NONBLOCK here lets the open
  // return without a writer.
  const UniqueFd reader(::open((folder.path() / "read_fifo").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  ASSERT_TRUE(reader);

  const auto started = std::chrono::steady_clock::now();
  for (const char* name : {"link", "fifo", "read_fifo"}) {
    EXPECT_FALSE(OpenOwnFileToAppend(folder.path() / name, 0600)) << name;
  }
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
  EXPECT_EQ(Veilpath::testing::ReadText(target), "kept");
  char byte = 0;
  // With no writer read gives 0, or -1 on an error; only 1 would mean a byte came through.
  EXPECT_NE(::read(reader.get(), &byte, 1), 1) << "nothing reached the FIFO's reader";

  if (::geteuid() == 0) {
    const auto foreign = folder.path() / "foreign";
    std::ofstream(foreign) << "theirs";
    // Writable by anyone, in a folder anyone may enter: only the owner check
    // stands between another user and it. Asked as a user who is not root.
    ASSERT_EQ(::chown(foreign.c_str(), 4242, 4242), 0);
    ASSERT_EQ(::chmod(foreign.c_str(), 0666), 0);
    ASSERT_EQ(::chmod(folder.path().c_str(), 0777), 0);
    // Giving up root cannot be undone, so a child does it; _exit keeps that child from running the
    // parent's destructors, which own the folder.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      const bool refused = ::setresuid(4243, 4243, 4243) == 0 && !OpenOwnFileToAppend(foreign, 0600);
      ::_exit(refused ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "another user's file is left alone";
    EXPECT_EQ(Veilpath::testing::ReadText(foreign), "theirs");
  }
}

}  // namespace
}  // namespace platform::os

/*
 * Checks the user interface log on real files with a virtual clock. WriteUiLog either finds the
 * log through XDG_STATE_HOME or HOME, or takes its path directly, and appends one line made of the
 * time, a dash and the cleaned text. The second test gives it places it must not write to and
 * checks that each is left as it was.
 */
#include "client/app/system/ui_log.h"

#include "platform/os/unique_fd.h"
#include "platform/os/virtual_clock.h"
#include "tests/fixtures/file_text.h"
#include "tests/fixtures/scoped_environment.h"
#include "tests/fixtures/temp_folder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>

namespace Veilpath::testing {
namespace {

// Formats a time as the log does; ctime ends its text with a newline, which is cut off here.
std::string CtimeLine(std::chrono::system_clock::time_point at) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(at);
  std::string text = std::ctime(&seconds);
  text.pop_back();
  return text;
}

TEST(UiLog, EachCallAppendsOneTimedLineOfTheTextWithoutControlCharacters) {
  TempFolder temp;
  const ScopedEnvironmentVariable state("XDG_STATE_HOME", temp.path().string());
  platform::os::VirtualClock clock;
  WriteUiLog(L"https://messaging.test/api/?action=1", clock);
  // Moves both the minute and the second, so the two lines carry different times.
  clock.Advance(std::chrono::seconds(61));
  // Line feed, carriage return and the control character 0x85 vanish without a space, while the
  // tab becomes one: "two", "lines" and "with" run together as "twolineswith", then " a tab".
  WriteUiLog(L"two\nlines\r\x85with\ta tab", clock);
  const auto file = temp.path() / "veilpath/log/UserInterface.log";
  EXPECT_EQ(ReadText(file), CtimeLine(platform::os::VirtualClock::kDefaultWallStart) +
                                " - https://messaging.test/api/?action=1\n" + CtimeLine(clock.WallTime()) +
                                " - twolineswith a tab\n");
  struct stat info {};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(file.parent_path().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST(UiLog, ALogThatCannotBeOpenedDropsTheLine) {
  TempFolder temp;
  platform::os::VirtualClock clock;
  // A file where the folder should be.
  WriteText(temp.path() / "log", "not a folder");
  WriteUiLog(temp.path() / "log/UserInterface.log", L"dropped", clock);
  EXPECT_EQ(ReadText(temp.path() / "log"), "not a folder");
  // A link in place of the log is not followed.
  std::filesystem::create_directories(temp.path() / "state");
  std::filesystem::create_symlink(temp.path() / "target", temp.path() / "state/UserInterface.log");
  WriteUiLog(temp.path() / "state/UserInterface.log", L"dropped", clock);
  EXPECT_FALSE(std::filesystem::exists(temp.path() / "target"));
  // A FIFO in place of the log, read or not, holds no writer up.
  const auto fifo = temp.path() / "fifo/UserInterface.log";
  std::filesystem::create_directories(fifo.parent_path());
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Nobody reads the FIFO yet, and an ordinary blocking open for writing would wait here forever.
  WriteUiLog(fifo, L"dropped", clock);
  // O_NONBLOCK lets this open return although no writer is there.
  const platform::os::UniqueFd reader(::open(fifo.c_str(), O_RDONLY | O_NONBLOCK));
  WriteUiLog(fifo, L"dropped", clock);
  char byte = 0;
  // Zero is end of file: the FIFO is empty and no writer holds it open.
  EXPECT_EQ(::read(reader.get(), &byte, 1), 0) << "nothing was written";
  // Only root can give a file to another user.
  if (::geteuid() == 0) {
    // Another user's log is left as it is.
    const auto foreign = temp.path() / "foreign/UserInterface.log";
    std::filesystem::create_directories(foreign.parent_path());
    WriteText(foreign, "theirs\n");
    ASSERT_EQ(::chown(foreign.c_str(), 65534, 65534), 0);
    WriteUiLog(foreign, L"dropped", clock);
    EXPECT_EQ(ReadText(foreign), "theirs\n");
  }
  // No folder of the user's at all.
  const ScopedEnvironmentVariable state("XDG_STATE_HOME", std::nullopt);
  const ScopedEnvironmentVariable home("HOME", std::nullopt);
  // There is nothing to compare here; the call only has to return.
  WriteUiLog(L"dropped", clock);
}

}  // namespace
}  // namespace Veilpath::testing

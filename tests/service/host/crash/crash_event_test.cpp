/*
 * Tests the crash event, a pipe whose descriptor number is handed over as text. Signalling parses
 * the text, checks that it names a pipe, writes one byte and then waits, up to a limit, for the
 * reader to close its end. The first tests call the function directly; the last forks a child that
 * signals from its exit routine.
 */
#include "platform/os/unique_fd.h"
#include "service/host/crash/crash_handler.h"
#include "tests/fixtures/file_text.h"
#include "tests/fixtures/temp_folder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <string>

namespace Veilpath::testing {
namespace {

using namespace std::chrono_literals;
using platform::os::UniqueFd;

struct Pipe {
  UniqueFd read_end;
  UniqueFd write_end;
};

// On failure both ends stay empty, without a descriptor.
Pipe MakePipe() {
  std::array<int, 2> ends{};
  if (::pipe2(ends.data(), O_CLOEXEC) != 0) return {};
  return {UniqueFd(ends[0]), UniqueFd(ends[1])};
}

// Ten characters: descriptor 5 becomes "0x00000005".
std::string EventText(int fd) {
  std::array<char, 16> text{};
  std::snprintf(text.data(), text.size(), "0x%08x", static_cast<unsigned>(fd));
  return text.data();
}

// What the reader finds without waiting: the signal byte, or nothing.
std::string Available(int fd) {
  ::fcntl(fd, F_SETFL, O_NONBLOCK);
  // Room for more than one byte, so a double signal would show.
  std::array<char, 8> bytes{};
  const ssize_t got = ::read(fd, bytes.data(), bytes.size());
  return got > 0 ? std::string(bytes.data(), static_cast<std::size_t>(got)) : std::string();
}

TEST(CrashEvent, OnlyTenHexadecimalCharactersNamingAPipeAreSignalled) {
  Pipe pipe = MakePipe();
  const std::string good = EventText(pipe.write_end.get());
  Veilpath::testing::TempFolder folder;
  const auto file = folder.path() / "plain";
  const UniqueFd plain(::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  const struct {
    std::string value;
    bool signalled;
  } cases[] = {
      {good, true},
      {good.substr(0, 9), false},           // 9 characters
      {good + "0", false},                  // 11 characters
      {"0x0000000g", false},                // not hexadecimal
      {"0x00000000", false},                // 0
      {"00000000" + good.substr(8), true},  // without "0x"
      {EventText(plain.get()), false},      // a regular file is no event
  };
  // Each case drains the pipe, so a byte seen belongs to the value just tried. The good values
  // return true although the reader stays open past the 10 ms.
  for (const auto& c : cases) {
    EXPECT_EQ(SignalCrashEvent(c.value, 10ms), c.signalled) << c.value;
    EXPECT_EQ(Available(pipe.read_end.get()), c.signalled ? std::string(1, '\x01') : "") << c.value;
  }
  // The descriptor was valid and writable, yet nothing was written to it.
  EXPECT_EQ(Veilpath::testing::ReadText(file), "");
}

TEST(CrashEvent, AGoneReaderNeitherKillsNorHoldsTheExit) {
  Pipe pipe = MakePipe();
  pipe.read_end.Reset();
  // SIGPIPE would end this test program; the wait would last the whole limit.
  const auto started = std::chrono::steady_clock::now();
  // The limit is twice the time allowed below, so waiting it out would fail the test.
  EXPECT_FALSE(SignalCrashEvent(EventText(pipe.write_end.get()), 10s));
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
}

TEST(CrashEvent, ExitRoutineSignalsTheParentAndEndsOnceTheParentLetsGo) {
  Veilpath::testing::TempFolder folder;
  for (const bool full_length : {true, false}) {
    Pipe pipe = MakePipe();
    const int write_fd = ::dup(pipe.write_end.get());  // inherited: no close-on-exec needed here
    // For descriptor 5 the short round passes "0x0000000", one character too few, which must not
    // signal.
    const std::string value = EventText(write_fd).substr(0, full_length ? 10 : 9);
    const pid_t child = ::fork();
    if (child == 0) {
      ::close(pipe.read_end.get());  // only the parent reads
      ::setenv(kCrashSignalEventVariable, value.c_str(), 1);
      InstallCrashHandler(folder.path() / "dumps");
      // std::exit runs the registered exit routines, which _exit would skip. It does not destroy
      // locals, so the child leaves the parent's temporary folder alone.
      std::exit(0);
    }
    ::close(write_fd);
    // The parent must hold no write end, or the read below would wait forever in the round without
    // a signal.
    pipe.write_end.Reset();
    std::array<char, 4> byte{};
    const ssize_t got = ::read(pipe.read_end.get(), byte.data(), byte.size());  // EOF once the child is gone
    pipe.read_end.Reset();                                                      // lets the waiting child go on
    int status = -1;
    // Waiting for the child before closing the read end would stall, since the child waits for
    // that close.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_EQ(got, full_length ? 1 : 0) << value;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << value << " status " << status;
  }
}

}  // namespace
}  // namespace Veilpath::testing

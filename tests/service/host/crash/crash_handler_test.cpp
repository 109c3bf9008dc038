#include "service/host/crash/crash_handler.h"

#include "platform/os/thread.h"
#include "tests/fixtures/file_text.h"
#include "tests/fixtures/temp_folder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace Veilpath::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Veilpath::testing::ReadText;

// A user id of a person, not a service account.
constexpr uid_t kPersonUid = 4242;

[[noreturn]] void WriteThroughNull() {
  volatile int* volatile nowhere = nullptr;
  *nowhere = 1;
  std::abort();
}

// The hardware fault is the point: the sanitizer build must not report it first.
[[noreturn]] __attribute__((no_sanitize("integer-divide-by-zero"))) void DivideByZero() {
  volatile int dividend = 1;
  volatile int zero = 0;
  volatile int quotient = dividend / zero;
  static_cast<void>(quotient);
  std::abort();
}

// A call through a code pointer that points nowhere: the faulting instruction
// address is one the unwinder cannot read either.
[[noreturn]]
#if defined(__clang__)
__attribute__((no_sanitize("function")))  // its check would read the target before the call
#endif
void CallThrough(std::uintptr_t address) {
  const volatile std::uintptr_t target = address;
  reinterpret_cast<void (*)()>(target)();
  std::abort();
}

volatile int never = -1;

// Uses up the thread's stack; the test on `never` keeps the compiler from
// seeing an endless recursion, the addition from turning it into a loop.
int Recurse(int depth) {
  volatile char frame[256] = {};
  frame[0] = static_cast<char>(depth);
  if (depth == never) return 0;
  return Recurse(depth + 1) + frame[0];
}

std::string Hex16(std::uintptr_t value) {
  std::array<char, 17> text{};
  std::snprintf(text.data(), text.size(), "%016jx", static_cast<std::uintmax_t>(value));
  return text.data();
}

// Runs `body` in a child without core files and returns its wait status.
int RunChild(const std::function<void()>& body) {
  const pid_t child = ::fork();
  if (child == 0) {
    const rlimit no_core{0, 0};
    ::setrlimit(RLIMIT_CORE, &no_core);
    body();
    ::_exit(0);
  }
  int status = -1;
  ::waitpid(child, &status, 0);
  return status;
}

// Makes the child run as a person, as an interactive program does. Root can;
// anyone else already is one.
void BecomePerson() {
  if (::geteuid() != 0) return;
  if (::setresgid(kPersonUid, kPersonUid, kPersonUid) != 0 || ::setresuid(kPersonUid, kPersonUid, kPersonUid) != 0) {
    ::_exit(90);
  }
  ::prctl(PR_SET_DUMPABLE, 1);  // keeps /proc/self readable after the change of user
}

std::vector<fs::path> Dumps(const fs::path& folder) {
  std::vector<fs::path> dumps;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (std::regex_match(entry.path().filename().string(), std::regex("unp[0-9]+\\.mdmp")))
      dumps.push_back(entry.path());
  }
  return dumps;
}

int Occurrences(const std::string& text, const std::string& part) {
  int count = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

class CrashHandler : public ::testing::Test {
 protected:
  void SetUp() override { ::chmod(root_.path().c_str(), 0755); }

  // The dumps folder, owned by the person when the child will become one.
  fs::path PersonFolder() {
    const fs::path folder = dumps_;
    fs::create_directories(folder);
    if (::geteuid() == 0) ::chown(folder.c_str(), kPersonUid, kPersonUid);
    return folder;
  }

  Veilpath::testing::TempFolder root_;
  const fs::path dumps_ = root_.path() / "data" / "dumps";
};

TEST_F(CrashHandler, ServiceWritesTheLinesAndAReadableDumpAndExitsWithTheCode) {
  if (::geteuid() != 0) GTEST_SKIP() << "the service account is root";
  const int status = RunChild([&] {
    if (!InstallCrashHandler(dumps_) || InstallCrashHandler(dumps_)) ::_exit(91);  // a second call does nothing
    WriteThroughNull();
  });

  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 5);  // low 8 bits of c0000005
  const std::string log = ReadText(dumps_ / "crash.log");
  std::smatch match;
  ASSERT_TRUE(std::regex_match(log, match,
                               std::regex("Unhandled exception: Address=([0-9a-f]+) Code=c0000005\r\n"
                                          "====================\r\n"
                                          "Minidump saved successfully\\."
                                          "System is shutting down or exception in service, exiting process now\\.\n")))
      << log;
  const std::vector<fs::path> dumps = Dumps(dumps_);
  ASSERT_EQ(dumps.size(), 1U);
  const std::string dump = ReadText(dumps[0]);
  EXPECT_TRUE(dump.starts_with("VeilpathCrashDump 1\nlevel 1\n")) << dump.substr(0, 200);
  EXPECT_NE(dump.find("[exception]\nsignal 11\nsignal_code 1\ncode c0000005\n"), std::string::npos);
  const std::string address = std::string(16 - match[1].str().size(), '0') + match[1].str();
  EXPECT_NE(dump.find("instruction_address " + address + "\nfault_address 0000000000000000\n"), std::string::npos);
  for (const char* section : {"[registers]\n", "[backtrace]\n", "[maps]\n"}) {
    EXPECT_NE(dump.find(section), std::string::npos) << section;
  }
  EXPECT_TRUE(dump.ends_with("[end]\n"));
  // Root's dump and log may hold secrets: nobody else reads them.
  EXPECT_EQ(fs::status(dumps[0]).permissions(), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(fs::status(dumps_ / "crash.log").permissions(), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(fs::status(dumps_).permissions(), fs::perms::owner_all);
}

TEST_F(CrashHandler, InteractiveProgramWritesTheReportAndHandsOnToTheDefaultAction) {
  const struct {
    const char* name;
    void (*crash)();
    int signal;
    const char* code;
  } cases[] = {
      {"null write", &WriteThroughNull, SIGSEGV, "c0000005"},
      {"division by zero", &DivideByZero, SIGFPE, "c0000094"},
      {"abort", &std::abort, SIGABRT, "c0000409"},
  };
  const fs::path folder = PersonFolder();
  for (const auto& c : cases) {
    fs::remove(folder / "crash.log");
    for (const auto& dump : Dumps(folder)) fs::remove(dump);
    const int status = RunChild([&] {
      BecomePerson();
      if (!InstallCrashHandler(folder)) ::_exit(91);
      c.crash();
    });

    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal) << c.name << " status " << status;
    const std::string log = ReadText(folder / "crash.log");
    EXPECT_TRUE(std::regex_match(log, std::regex(std::string("Unhandled exception: Address=[0-9a-f]+ Code=") + c.code +
                                                 "\r\n====================\r\nMinidump saved successfully\\.")))
        << c.name << ": " << log;
    EXPECT_EQ(Dumps(folder).size(), 1U) << c.name;
  }
}

// The report, the dump whole, and the default action at the end.
void ExpectWholeReport(const fs::path& folder, int status, const std::string& what) {
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGSEGV) << what << " status " << status;
  const std::string log = ReadText(folder / "crash.log");
  EXPECT_TRUE(std::regex_match(log, std::regex("Unhandled exception: Address=[0-9a-f]+ Code=c0000005\r\n"
                                               "====================\r\nMinidump saved successfully\\.")))
      << what << ": " << log;
  const std::vector<fs::path> dumps = Dumps(folder);
  ASSERT_EQ(dumps.size(), 1U) << what;
  const std::string dump = ReadText(dumps[0]);
  for (const char* section : {"[exception]\n", "[registers]\n", "[backtrace]\n", "[maps]\n"}) {
    EXPECT_NE(dump.find(section), std::string::npos) << what << ": " << section;
  }
  EXPECT_TRUE(dump.ends_with("[end]\n")) << what;
}

void ClearReports(const fs::path& folder) {
  fs::remove(folder / "crash.log");
  for (const auto& dump : Dumps(folder)) fs::remove(dump);
}

TEST_F(CrashHandler, CallThroughABadCodePointerStillGivesTheWholeDump) {
  const fs::path folder = PersonFolder();
  for (const std::uintptr_t target : {std::uintptr_t{0x10}, std::uintptr_t{0xdeadbeef}}) {
    ClearReports(folder);
    const int status = RunChild([&] {
      BecomePerson();
      if (!InstallCrashHandler(folder)) ::_exit(91);
      CallThrough(target);
    });

    ExpectWholeReport(folder, status, Hex16(target));
    const std::vector<fs::path> dumps = Dumps(folder);
    ASSERT_EQ(dumps.size(), 1U);
    const std::string dump = ReadText(dumps[0]);
    // The instruction fetch itself faulted: both addresses are the target.
    EXPECT_NE(dump.find("instruction_address " + Hex16(target) + "\nfault_address " + Hex16(target) + "\n"),
              std::string::npos)
        << dump.substr(0, 400);
    // The frames up to the handler's entry were found before the unwinder faulted.
    const auto backtrace = dump.find("[backtrace]\n");
    EXPECT_TRUE(backtrace != std::string::npos && dump.compare(backtrace + 12, 1, "[") != 0) << dump.substr(backtrace);
  }
}

TEST_F(CrashHandler, StackOverflowInAThreadThePlatformStartedIsReported) {
  const fs::path folder = PersonFolder();
  const struct {
    const char* name;
    void (*start)();
  } cases[] = {
      {"platform thread", [] { platform::os::Thread::Start([] { return static_cast<std::uint32_t>(Recurse(0)); }); }},
      {"standard thread", [] { platform::os::StartStdThread([] { Recurse(0); }).detach(); }},
  };
  for (const auto& c : cases) {
    ClearReports(folder);
    const int status = RunChild([&] {
      BecomePerson();
      if (!InstallCrashHandler(folder)) ::_exit(91);
      c.start();
      std::this_thread::sleep_for(30s);  // the crash ends the process first
    });

    ExpectWholeReport(folder, status, c.name);
  }
}

TEST_F(CrashHandler, TwoCrashingThreadsGiveOneReportAndOneWarning) {
  // The log is a pipe that nobody reads until both threads are in the handler:
  // the first one's report waits there while the second one crashes.
  const fs::path folder = PersonFolder();
  ASSERT_EQ(::mkfifo((folder / "crash.log").c_str(), 0666), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    const rlimit no_core{0, 0};
    ::setrlimit(RLIMIT_CORE, &no_core);
    if (!InstallCrashHandler(folder)) ::_exit(91);
    std::thread first(&WriteThroughNull);
    first.detach();
    std::this_thread::sleep_for(100ms);
    WriteThroughNull();
  }
  std::this_thread::sleep_for(300ms);
  const int log = ::open((folder / "crash.log").c_str(), O_RDWR | O_CLOEXEC);  // never waits, never sees an end
  ASSERT_GE(log, 0);
  std::string text;
  int status = -1;
  for (bool ended = false; !ended;) {
    ended = ::waitpid(child, &status, WNOHANG) == child;
    pollfd ready{log, POLLIN, 0};
    while (::poll(&ready, 1, ended ? 0 : 50) > 0) {
      std::array<char, 4096> chunk{};
      const ssize_t got = ::read(log, chunk.data(), chunk.size());
      if (got <= 0) break;
      text.append(chunk.data(), static_cast<std::size_t>(got));
    }
  }
  ::close(log);

  EXPECT_EQ(Occurrences(text, "Unhandled exception: Address="), 1) << text;
  EXPECT_EQ(Occurrences(text, "Warning: Multiple calls to TopLevelExceptionFilter detected."), 1) << text;
  EXPECT_EQ(Occurrences(text, "Minidump saved successfully."), 1) << text;
  // The second thread waited for the report before the process ended.
  const std::vector<fs::path> dumps = Dumps(folder);
  ASSERT_EQ(dumps.size(), 1U);
  EXPECT_TRUE(ReadText(dumps[0]).ends_with("[end]\n"));
  EXPECT_TRUE(::geteuid() == 0 ? WIFEXITED(status) && WEXITSTATUS(status) == 5
                               : WIFSIGNALED(status) && WTERMSIG(status) == SIGSEGV)
      << status;
}

TEST_F(CrashHandler, UnwritableFolderGivesTheFailureLineAndNoDump) {
  // The folder cannot take new files, but the log of an earlier crash is there.
  fs::create_directories(dumps_);
  Veilpath::testing::WriteText(dumps_ / "crash.log", "");
  ::chmod((dumps_ / "crash.log").c_str(), 0666);
  ::chmod(dumps_.c_str(), 0555);
  const int status = RunChild([&] {
    if (!InstallCrashHandler(dumps_)) ::_exit(91);
    BecomePerson();
    WriteThroughNull();
  });
  ::chmod(dumps_.c_str(), 0755);

  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGSEGV) << status;
  const std::string log = ReadText(dumps_ / "crash.log");
  EXPECT_TRUE(std::regex_match(log, std::regex("Unhandled exception: Address=[0-9a-f]+ Code=c0000005\r\n"
                                               "====================\r\n"
                                               "Minidump generation failed with error: 5")))
      << log;
  EXPECT_TRUE(Dumps(dumps_).empty());
}

TEST_F(CrashHandler, FaultInsideTheReportIsCaughtAndTheProcessStillEnds) {
  // A machine context that cannot be read: the report faults on its first look.
  const int status = RunChild([&] {
    if (!InstallCrashHandler(dumps_)) ::_exit(91);
    void* unreadable = ::mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    siginfo_t info{};
    info.si_code = SEGV_MAPERR;
    const ExceptionPointers pointers{SIGSEGV, &info, unreadable};
    static_cast<void>(TopLevelExceptionFilter(&pointers));
    ::_exit(0);  // an interactive program returns here
  });

  const bool service = ::geteuid() == 0;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == (service ? 5 : 0)) << status;
  EXPECT_EQ(ReadText(dumps_ / "crash.log"),
            std::string("ERROR: GenerateCrashReport failed.") +
                (service ? "System is shutting down or exception in service, exiting process now.\n" : ""));
  EXPECT_TRUE(Dumps(dumps_).empty());
}

}  // namespace
}  // namespace Veilpath::testing

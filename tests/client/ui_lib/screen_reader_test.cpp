// Screen-reader detection against a real message bus of the test's own and
// real processes named as readers are, in a PID namespace of the test's own:
// a screen reader running on the machine (a developer's desktop) is not seen.
#include "client/ui_lib/screen_reader.h"

#include "platform/os/clock.h"
#include "platform/os/process.h"
#include "platform/os/wait.h"
#include "tests/fixtures/accessibility_switch.h"
#include "tests/fixtures/private_bus.h"
#include "tests/fixtures/temp_folder.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>

namespace {

using namespace Veilpath::testing;

// A copy of sleep under another name: its process name is that name.
std::shared_ptr<platform::os::Process> RunAs(const std::filesystem::path& folder, const std::string& name) {
  const std::filesystem::path program = folder / name;
  std::filesystem::copy_file("/bin/sleep", program, std::filesystem::copy_options::overwrite_existing);
  auto spawned = platform::os::Process::Spawn({.program = program, .arguments = {"30"}, .capture_output = false});
  if (!spawned.process) throw std::runtime_error("cannot start " + name);
  return spawned.process;
}

constexpr char kUnshare[] = "/usr/bin/unshare";

// Runs a program to its end (output to the test's own); nullopt when it did not end within the bound.
std::optional<std::uint32_t> RunToEnd(const std::vector<std::string>& arguments) {
  auto spawned = platform::os::Process::Spawn({.program = kUnshare, .arguments = arguments, .capture_output = false});
  if (!spawned.process) return std::nullopt;
  auto& clock = platform::os::RealClock::Instance();
  if (!platform::os::WaitOne(spawned.process, std::chrono::seconds(60), clock).signalled()) {
    spawned.process->Terminate(std::chrono::milliseconds(500), clock);
    return std::nullopt;
  }
  return spawned.process->ExitCode();
}

enum class Isolation { kHere, kRanInOne, kUnavailable };

// kHere when this process is the first of a PID namespace (with a /proc of
// that namespace); otherwise the test runs again as such and its result is
// checked here (kRanInOne), or no namespace can be made (kUnavailable).
Isolation RunInPidNamespace(const std::string& test) {
  if (::getpid() == 1) return Isolation::kHere;
  const std::vector<std::string> isolate = {"--pid", "--fork", "--mount-proc"};
  auto probe = isolate;
  probe.push_back("/bin/true");
  if (!std::filesystem::exists(kUnshare) || RunToEnd(probe) != 0u) return Isolation::kUnavailable;
  auto again = isolate;
  again.push_back(std::filesystem::read_symlink("/proc/self/exe").string());
  again.push_back("--gtest_filter=" + test);
  EXPECT_EQ(RunToEnd(again), 0u) << "the test in its own PID namespace";
  return Isolation::kRanInOne;
}

bool Named(const std::string& name) {
  const auto names = RunningProgramNames("/proc");
  return names && std::find(names->begin(), names->end(), name) != names->end();
}

TEST(ScreenReader, TheSwitchOnThePrivateBusThenTheProcesses) {
  switch (RunInPidNamespace("ScreenReader.TheSwitchOnThePrivateBusThenTheProcesses")) {
    case Isolation::kUnavailable: GTEST_SKIP() << "no PID namespace can be made here (unshare needs root)";
    case Isolation::kRanInOne: return;
    case Isolation::kHere: break;
  }
  // Only the test's processes are in this /proc: a reader of the machine's is not.
  const auto names = RunningProgramNames("/proc");
  ASSERT_TRUE(names);
  EXPECT_EQ(ScreenReaderOfPrograms(*names), 0u);
  PrivateBus bus;
  if (!bus.missing().empty()) GTEST_SKIP() << bus.missing();
  ScreenReaderDetector detector({bus.address(), "/proc"});
  EXPECT_FALSE(ScreenReaderDetector({"unix:path=/nonexistent/bus"}).SwitchOn());  // no bus: off
  if (!std::filesystem::exists("/usr/libexec/at-spi-bus-launcher")) GTEST_SKIP() << "at-spi2-core is not installed";
  AccessibilitySwitch desktop(bus.address());
  ASSERT_TRUE(desktop.Set(false));
  EXPECT_EQ(detector.Detect(), 0u);  // switched off
  ASSERT_TRUE(desktop.Set(true));
  EXPECT_TRUE(detector.SwitchOn());
  EXPECT_EQ(detector.Detect(), 0u);  // on, but no reader runs

  TempFolder folder;
  struct ReaderCase {
    const char* program;
    std::uint32_t code;
  };
  for (const ReaderCase& reader : {ReaderCase{"NVDA.EXE", 2}, ReaderCase{"orca", 1}, ReaderCase{"jfw.exe", 3}}) {
    const auto process = RunAs(folder.path(), reader.program);
    std::string lower = reader.program;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    ASSERT_TRUE(Named(lower));
    EXPECT_EQ(detector.Detect(), reader.code) << reader.program;
    desktop.Set(false);
    EXPECT_EQ(detector.Detect(), 0u) << reader.program;
    desktop.Set(true);
    process->Terminate(std::chrono::milliseconds(500), platform::os::RealClock::Instance());
  }
  // A process list that cannot be read: a reader of unknown kind.
  EXPECT_EQ(ScreenReaderDetector({bus.address(), folder.path() / "no-proc"}).Detect(), 1u);
}

TEST(ScreenReader, ProgramsInOrderFirstKnownWins) {
  const std::pair<std::vector<std::string>, std::uint32_t> cases[] = {
      {{}, 0},
      {{"bash", "sleep"}, 0},
      {{"bash", "winmonitor.exe", "nvda.exe"}, 9},
      {{"pcvoz.exe", "blindows.exe"}, 8},
      {{"wineyes.exe"}, 4},
      {{"blwd.exe"}, 5},
      {{"pctalker.exe"}, 6},
      {{"orca", "nvda.exe"}, 1},
      {{"nvda"}, 0},
  };
  for (const auto& [names, code] : cases) EXPECT_EQ(ScreenReaderOfPrograms(names), code);
}

}  // namespace

// Screen-reader detection against a real message bus of the test's own and
// real processes named as readers are.
#include "client/ui_lib/screen_reader.h"

#include "platform/dbus/bus.h"
#include "platform/os/clock.h"
#include "platform/os/process.h"
#include "tests/fixtures/private_bus.h"
#include "tests/fixtures/temp_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace {

using namespace Veilpath::testing;

// The desktop's switch, set on the accessibility bus service the private
// bus activates (at-spi2-core's bus launcher), as a desktop's settings do.
class AccessibilitySwitch {
 public:
  explicit AccessibilitySwitch(const std::string& address) {
    if (platform::dbus::Bus::Open(address, bus_)) throw std::runtime_error("cannot open the private bus");
  }
  bool Set(bool on) {
    std::vector<platform::dbus::Value> reply;
    const platform::dbus::MethodCall set{"org.a11y.Bus",
                                         "/org/a11y/bus",
                                         "org.freedesktop.DBus.Properties",
                                         "Set",
                                         {std::string("org.a11y.Status"), std::string("ScreenReaderEnabled"),
                                          platform::dbus::OutValue::Variant(platform::dbus::OutValue::Bool(on))}};
    return !bus_->Call(set, reply, std::chrono::seconds(10));
  }

 private:
  std::unique_ptr<platform::dbus::Bus> bus_;
};

// A copy of sleep under another name: its process name is that name.
std::shared_ptr<platform::os::Process> RunAs(const std::filesystem::path& folder, const std::string& name) {
  const std::filesystem::path program = folder / name;
  std::filesystem::copy_file("/bin/sleep", program, std::filesystem::copy_options::overwrite_existing);
  auto spawned = platform::os::Process::Spawn({.program = program, .arguments = {"30"}, .capture_output = false});
  if (!spawned.process) throw std::runtime_error("cannot start " + name);
  return spawned.process;
}

bool Named(const std::string& name) {
  const auto names = RunningProgramNames("/proc");
  return names && std::find(names->begin(), names->end(), name) != names->end();
}

TEST(ScreenReader, TheSwitchOnThePrivateBusThenTheProcesses) {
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

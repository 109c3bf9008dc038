#include "service/host/statistics/running_security_processes.h"
#include "tests/fixtures/file_text.h"
#include "tests/fixtures/temp_folder.h"
#include "tests/fixtures/unit_capabilities.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>
#include <vector>

namespace Veilpath::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A person's user id, not root's.
constexpr uid_t kPersonUid = 4242;

enum class Runner { kUnconfinedRoot, kConfinedRoot, kPerson };

// Starts `program` (a copy of sleep) as `runner`; its process id.
pid_t Start(const fs::path& program, Runner runner) {
  const pid_t child = ::fork();
  if (child == 0) {
    if (runner == Runner::kConfinedRoot && !KeepOnlyUnitCapabilities()) ::_exit(90);
    if (runner == Runner::kPerson && (::setresgid(kPersonUid, kPersonUid, kPersonUid) != 0 ||
                                      ::setresuid(kPersonUid, kPersonUid, kPersonUid) != 0)) {
      ::_exit(90);
    }
    ::execl(program.c_str(), program.c_str(), "30", static_cast<char*>(nullptr));
    ::_exit(91);
  }
  return child;
}

// Waits until the process has run exec (root sees every process's program).
bool RunsProgram(pid_t pid, const fs::path& program) {
  const fs::path exe = "/proc/" + std::to_string(pid) + "/exe";
  for (int tries = 0; tries < 1000; ++tries) {
    std::error_code error;
    if (fs::read_symlink(exe, error) == program) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

TEST(RunningProducts, ScanWithTheUnitsCapabilitiesPassesOverWhatItCannotRead) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a process as another user";
  const TempFolder temp;
  ::chmod(temp.path().c_str(), 0755);
  // Security products by the table's names. Without CAP_SYS_PTRACE the scan may
  // read only root's processes that hold no capability it lacks (its own
  // OpenVPN among them), not a person's nor root's unconfined ones.
  const struct {
    const char* name;
    Runner runner;
  } products[] = {
      {"egui.exe", Runner::kConfinedRoot}, {"avp.exe", Runner::kPerson}, {"MsMpEng.exe", Runner::kUnconfinedRoot}};
  std::vector<pid_t> running;
  for (const auto& product : products) {
    fs::copy_file("/bin/sleep", temp.path() / product.name);
    running.push_back(Start(temp.path() / product.name, product.runner));
    ASSERT_TRUE(RunsProgram(running.back(), temp.path() / product.name)) << product.name;
  }

  const fs::path result = temp.path() / "result";
  const bool scanned = RunWithUnitCapabilities([&] {
    const RunningSecurityProcesses found = ScanRunningSecurityProcesses(ProcessList{});
    WriteText(result, found.Names + "\n" + found.Procs.value_or("(none)"));
    return true;
  });
  for (const pid_t pid : running) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }

  ASSERT_TRUE(scanned);
  // What it may not read is passed over; the rest is reported.
  EXPECT_EQ(ReadText(result), "Eset\negui.exe");
}

}  // namespace
}  // namespace Veilpath::testing

/*
 * Checks the service control that learns the service's state from a file instead of from systemd.
 * Both tests point VEILPATH_ROOT at a temporary folder, write a record with WriteServiceState and
 * read it back through GetServiceRunState. The first walks a table of records against live,
 * foreign and ended processes; the second checks that OpenServiceControl picks the state file by
 * itself when a private root is set.
 */
#include "client/app/link/service_control.h"
#include "kzr/base/service_state_file.h"
#include "platform/os/process.h"
#include "platform/os/wait.h"
#include "tests/fixtures/scoped_environment.h"
#include "tests/fixtures/temp_folder.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>

namespace Veilpath::testing {
namespace {

using kzr::base::ServiceState;

// A process whose name is TunnelHost (sleep started through a link of that name).
std::shared_ptr<platform::os::Process> StartNamedTunnelHost(const std::filesystem::path& folder) {
  const auto link = folder / "TunnelHost";
  std::filesystem::create_symlink("/bin/sleep", link);
  return platform::os::Process::Spawn({.program = link, .arguments = {"60"}, .capture_output = false}).process;
}

TEST(StateFileServiceControl, RunningOnlyWhileTheRecordedProcessIsTunnelHost) {
  TempFolder root;
  // Declared after root, so it is destroyed before the folder it names.
  const ScopedEnvironmentVariable variable("VEILPATH_ROOT", root.path().string());
  const auto service = StartNamedTunnelHost(root.path());
  ASSERT_NE(service, nullptr);
  const auto live = static_cast<pid_t>(service->id());
  pid_t dead = 0;
  {
    auto ended = platform::os::Process::Spawn({.program = "/bin/true", .capture_output = false});
    ASSERT_TRUE(
        platform::os::WaitOne(ended.process, platform::os::Milliseconds(5000), platform::os::RealClock::Instance())
            .signalled());
    // Read only once the wait has succeeded, so the id belongs to a process that has already
    // ended.
    dead = static_cast<pid_t>(ended.process->id());
  }
  struct Case {
    const char* name;
    std::optional<kzr::base::ServiceStateRecord> record;  // none: no file
    ServiceRunState expected;
  };
  // The pid is reported only for running and starting. A pending stop already counts as stopped
  // with pid 0, although the recorded process is still alive.
  const Case cases[] = {
      {"running TunnelHost", kzr::base::ServiceStateRecord{ServiceState::kRunning, live}, {kServiceRunning, live}},
      {"start pending", kzr::base::ServiceStateRecord{ServiceState::kStartPending, live}, {kServiceStarting, live}},
      {"stop pending", kzr::base::ServiceStateRecord{ServiceState::kStopPending, live}, {kServiceStopped, 0}},
      {"stopped", kzr::base::ServiceStateRecord{ServiceState::kStopped, live}, {kServiceStopped, 0}},
      {"running, but another program",
       kzr::base::ServiceStateRecord{ServiceState::kRunning, ::getpid()},
       {kServiceStopped, 0}},
      {"running, but the process ended",
       kzr::base::ServiceStateRecord{ServiceState::kRunning, dead},
       {kServiceStopped, 0}},
      {"no file", std::nullopt, {kServiceStopped, 0}},
  };
  const auto control = OpenStateFileServiceControl();
  for (const auto& c : cases) {
    // Each row but the last leaves a file behind, and the "no file" row would otherwise read the
    // one before it. Removing a file that does not exist is no error, so the first row passes too.
    std::filesystem::remove(kzr::base::ServiceStateFilePath(L"Veilpath"));
    if (c.record) {
      ASSERT_EQ(kzr::base::WriteServiceState(L"Veilpath", *c.record), 0) << c.name;
    }
    const ServiceRunState run = control->GetServiceRunState();
    EXPECT_EQ(run.state, c.expected.state) << c.name;
    EXPECT_EQ(run.main_pid, c.expected.main_pid) << c.name;
  }
  // The pid is not a number, so the whole record has to be refused, whatever its state line says.
  // The same control is still in use, so it must read the file anew at each call.
  std::ofstream(kzr::base::ServiceStateFilePath(L"Veilpath")) << "state=4\npid=x\n";
  EXPECT_EQ(control->GetServiceRunState().state, kServiceStopped) << "a malformed file";
  // Ends the sleep now instead of leaving it to run out its 60 seconds.
  service->Terminate(platform::os::Milliseconds(5000), platform::os::RealClock::Instance());
}

TEST(StateFileServiceControl, APrivateRootUsesTheStateFile) {
  TempFolder root;
  const ScopedEnvironmentVariable variable("VEILPATH_ROOT", root.path().string());
  const auto control = OpenServiceControl();
  ASSERT_NE(control, nullptr);
  // The recorded pid is the test's own, which is not TunnelHost. Starting is expected all the
  // same: the program is held against the record only once it says running.
  ASSERT_EQ(kzr::base::WriteServiceState(L"Veilpath", {ServiceState::kStartPending, ::getpid()}), 0);
  EXPECT_EQ(control->GetServiceRunState().state, kServiceStarting);
}

}  // namespace
}  // namespace Veilpath::testing

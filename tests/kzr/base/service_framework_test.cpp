/*
 * Runs a service in a forked child and compares what it shows to the outside: notification
 * datagrams, the state file, its exit code and the words its callbacks write to a pipe. The
 * fixture sets up the socket, the pipe and the root folder before the fork, so the child inherits
 * them. A test then starts the child, reads notifications, collects the exit code and drains the
 * pipe. Bad arguments are tested without a child, because those calls must return before a service
 * runs.
 */
#include "kzr/base/service_framework.h"

#include "kzr/base/service_state_file.h"
#include "platform/os/unique_fd.h"
#include "tests/fixtures/scoped_environment.h"
#include "tests/fixtures/temp_folder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace kzr::base {
namespace {

constexpr const wchar_t* kName = L"VeilpathTest";

// Runs a service in a child process with a private run folder and a private
// notification socket, and lets the test watch it from outside.
class ServiceFrameworkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    socket_name_ = "@veilpath-svc-test-" + std::to_string(::getpid());
    notify_.Reset(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The first byte of sun_path stays zero, which puts the name in Linux's abstract namespace and
    // leaves no socket file behind; the @ is just its written form. The length passed to bind ends
    // with the name, because in this namespace trailing zero bytes would count as part of it.
    std::memcpy(address.sun_path + 1, socket_name_.data() + 1, socket_name_.size() - 1);
    ASSERT_EQ(::bind(notify_.get(), reinterpret_cast<const sockaddr*>(&address),
                     static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + socket_name_.size())),
              0);
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    report_read_.Reset(fds[0]);
    report_write_.Reset(fds[1]);
  }

  // The child's callbacks write one word each to the report pipe.
  pid_t Start(bool init_succeeds) {
    const pid_t pid = ::fork();
    if (pid != 0) {
      // The parent must drop its copy of the write end, or Reports would never see the end of the
      // pipe after the child exits.
      report_write_.Reset();
      return pid;
    }
    ::setenv("NOTIFY_SOCKET", socket_name_.c_str(), 1);
    const int out = report_write_.get();
    const auto report = [out](const std::string& word) {
      const std::string line = word + " ";
      [[maybe_unused]] const auto written = ::write(out, line.data(), line.size());
    };
    // Reads the state file from inside a callback, so each word records the state published at
    // that moment; 0 stands for no record.
    const auto state = [] {
      const auto record = ReadServiceState(kName);
      return std::to_string(record ? static_cast<int>(record->state) : 0);
    };
    ServiceCallbacks callbacks;
    callbacks.name = kName;
    callbacks.init = [&] {
      report("init:" + state());
      return init_succeeds;
    };
    callbacks.start = [&] {
      // Changes the accepted controls while the service is still starting; the value read back on
      // the next line goes into the report.
      svcServiceUpdateControlsAccepted(kName, 0, kServiceAcceptShutdown);
      report("start:" + state() + ":controls=" + std::to_string(ServiceControlsAccepted(kName)));
      return 0u;
    };
    callbacks.stop = [&] {
      report("stop:" + state());
      return true;
    };
    // Shutdown shares the stop callback, so both would report the word "stop".
    callbacks.shutdown = callbacks.stop;
    ::_exit(svcServiceStart(callbacks, kServiceRunForeground));
  }

  // Returns one datagram per call, so messages stay separate and in order. A service that stays
  // silent gives "(none)" after the timeout instead of hanging the test.
  std::string Notification(int timeout_ms = 5000) {
    pollfd entry{notify_.get(), POLLIN, 0};
    if (::poll(&entry, 1, timeout_ms) != 1) return "(none)";
    char buffer[256];
    const auto got = ::recv(notify_.get(), buffer, sizeof buffer, 0);
    return got > 0 ? std::string(buffer, static_cast<std::size_t>(got)) : "(error)";
  }

  // Reads until the write end is closed everywhere, so it blocks while the child lives; the tests
  // call it after ExitCode.
  std::string Reports() {
    std::string text;
    char buffer[256];
    for (ssize_t got; (got = ::read(report_read_.get(), buffer, sizeof buffer)) > 0;)
      text.append(buffer, static_cast<std::size_t>(got));
    return text;
  }

  // Waits for the child and reaps it, so it works once per child. A child killed by a signal gives
  // -1, which no normal exit code can equal.
  static int ExitCode(pid_t pid) {
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
  }

  Veilpath::testing::TempFolder root_folder_;
  const std::filesystem::path& root_ = root_folder_.path();
  // Declared after the folder it points to: the variable is set before a test can fork, and it is
  // destroyed before the folder.
  Veilpath::testing::ScopedEnvironmentVariable root_variable_{"VEILPATH_ROOT", root_.string()};
  std::string socket_name_;
  platform::os::UniqueFd notify_, report_read_, report_write_;
};

TEST_F(ServiceFrameworkTest, RunsInitStartThenStopsOnSigtermThroughEveryState) {
  const pid_t child = Start(true);
  ASSERT_GT(child, 0);

  EXPECT_EQ(Notification(), "STATUS=Starting");
  // Waiting for this message comes before reading the state file, which could otherwise still show
  // the starting state.
  EXPECT_EQ(Notification(), "READY=1\nSTATUS=Running");
  const auto running = ReadServiceState(kName);
  ASSERT_TRUE(running);
  EXPECT_EQ(running->state, ServiceState::kRunning);
  EXPECT_EQ(running->pid, child);

  ASSERT_EQ(::kill(child, SIGTERM), 0);
  EXPECT_EQ(ExitCode(child), 0);
  // The child has already exited here; its last datagrams remain queued in the test's socket.
  EXPECT_EQ(Notification(), "STOPPING=1\nSTATUS=Stopping");
  EXPECT_EQ(Notification(), "STATUS=Stopped");
  EXPECT_EQ(Reports(), "init:2 start:2:controls=5 stop:3 ");

  const auto stopped = ReadServiceState(kName);
  ASSERT_TRUE(stopped);
  EXPECT_EQ(stopped->state, ServiceState::kStopped);
  const auto mode = std::filesystem::status(ServiceStateFilePath(kName)).permissions();
  EXPECT_EQ(mode, std::filesystem::perms(0644));
  EXPECT_EQ(std::filesystem::status(root_ / "run/veilpath/service").permissions(), std::filesystem::perms(0755));
}

TEST_F(ServiceFrameworkTest, FailedInitEndsTheServiceWithoutStopOrReady) {
  const pid_t child = Start(false);
  ASSERT_GT(child, 0);
  // An exit status keeps the low 8 bits, so a code of 300 would arrive as 44; the expected value
  // is cut the same way.
  EXPECT_EQ(ExitCode(child), kServiceSpecificError & 0xFF);
  EXPECT_EQ(Reports(), "init:2 ");
  EXPECT_EQ(Notification(), "STATUS=Starting");
  EXPECT_EQ(Notification(), "STATUS=Failed");
  const auto stopped = ReadServiceState(kName);
  ASSERT_TRUE(stopped);
  EXPECT_EQ(stopped->state, ServiceState::kStopped);
}

TEST(ServiceFramework, RejectsBadRecordsAndUnknownServices) {
  ServiceCallbacks callbacks;
  callbacks.name = L"Veilpath";
  callbacks.init = [] { return true; };
  callbacks.start = [] { return 0u; };
  callbacks.stop = [] { return true; };
  EXPECT_EQ(svcServiceStart(callbacks, 2), 87);
  // An empty name, a parent folder, a path separator and a control character: the name is used to
  // find the state file, so it has to be a plain file name.
  for (const wchar_t* name : {L"", L"..", L"a/b", L"tab\there"}) {
    callbacks.name = name;
    EXPECT_EQ(svcServiceStart(callbacks, kServiceRunForeground), 87);
  }
  // A good name again, so the missing stop callback is the one thing left to refuse.
  callbacks.name = L"Veilpath";
  callbacks.stop = nullptr;
  EXPECT_EQ(svcServiceStart(callbacks, kServiceRunForeground), 87);
  EXPECT_EQ(svcServiceUpdateControlsAccepted(L"Veilpath", 0, kServiceAcceptShutdown), 1062);
}

}  // namespace
}  // namespace kzr::base

/*
 * Runs IsServiceRunning against a state file in a temporary root and checks its three kinds of
 * outcome: an exception with a fixed text, false, and true. The fixture points VEILPATH_ROOT at
 * the temporary folder before a test body runs, so the file from WriteState is the one the query
 * finds.
 */
#include "service/engine/common/service_query.h"

#include "kzr/exceptions/exceptions.h"
#include "tests/fixtures/scoped_environment.h"
#include "tests/fixtures/temp_folder.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

namespace Veilpath::testing {
namespace {

class ServiceQuery : public ::testing::Test {
 protected:
  [[nodiscard]] std::filesystem::path StateFolder() const { return root_.path() / "run/veilpath/service"; }

  void WriteState(const std::string& content) {
    std::filesystem::create_directories(StateFolder());
    std::ofstream(StateFolder() / "wscsvc.state") << content;
  }

  // Only the project's own error type becomes text; any other exception escapes and fails the
  // test. A normal return gives a text that equals none of the expected messages.
  static std::string FailureText(const std::string& name) {
    try {
      (void)IsServiceRunning(name);
    } catch (const kzr::exceptions::error& failure) {
      return failure.what();
    }
    return "no failure";
  }

  // The order of these two members matters: the variable is initialised from the folder's path,
  // and on destruction it goes before the folder does.
  TempFolder root_;
  ScopedEnvironmentVariable root_variable_{"VEILPATH_ROOT", root_.path().string()};
};

// The child must be reaped: a zombie would still occupy its id. _exit leaves without running the
// exit handlers copied from the test program.
pid_t DeadProcessId() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  return child;
}

TEST_F(ServiceQuery, MissingFolderOrFileIsReportedLikeTheServiceManager) {
  EXPECT_EQ(FailureText("wscsvc"), "Unable to open the service control manager!");
  std::filesystem::create_directories(StateFolder());
  EXPECT_EQ(FailureText("wscsvc"), "Unable to open the service 'wscsvc'!");
  EXPECT_EQ(FailureText("../service/wscsvc"), "Unable to open the service '../service/wscsvc'!");
  try {
    (void)IsServiceRunning("wscsvc");
  } catch (const kzr::exceptions::error& failure) {
    EXPECT_EQ(failure.Win32Code(), 1060);
  }
}

TEST_F(ServiceQuery, MalformedStateCannotBeQueried) {
  // Each entry breaks the format in its own way: empty, a state that is no number, no pid, no
  // state, a repeated key, a state out of range, a negative pid, and 5000 characters of junk.
  for (const std::string& content :
       std::vector<std::string>{"", "state=x\npid=1\n", "state=4\n", "pid=1\n", "state=4\nstate=4\npid=1\n",
                                "state=9\npid=1\n", "state=4\npid=-3\n", std::string(5000, 'x')}) {
    WriteState(content);
    EXPECT_EQ(FailureText("wscsvc"), "Unable to query status of the service 'wscsvc'!") << content;
  }
}

TEST_F(ServiceQuery, RunningNeedsStateFourAndALiveProcess) {
  const std::string self = std::to_string(::getpid());
  // The second row shows that key order, CRLF line ends and an additional key do not matter. A
  // dead process or pid 0 in state 4 means not running, not an error.
  const struct {
    std::string content;
    bool running;
  } cases[] = {
      {"state=4\npid=" + self + "\n", true},
      {"pid=" + self + "\r\nstarted=1700000000\r\nstate=4\r\n", true},
      {"state=4\npid=" + std::to_string(DeadProcessId()) + "\n", false},
      {"state=4\npid=0\n", false},
      {"state=1\npid=0\n", false},
      {"state=2\npid=" + self + "\n", false},
      {"state=3\npid=" + self + "\n", false},
  };
  for (const auto& c : cases) {
    WriteState(c.content);
    EXPECT_EQ(IsServiceRunning("wscsvc"), c.running) << c.content;
  }
}

}  // namespace
}  // namespace Veilpath::testing

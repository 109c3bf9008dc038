// The program Veilpath as real processes on the X display: one client per
// session, a later start waking the first (or not, with "/nogui"), a killed
// client's place taken by the next, and the starts that end with a reason.
#include "platform/os/login_sessions.h"
#include "platform/os/process.h"
#include "platform/os/unique_fd.h"
#include "platform/os/wait.h"
#include "tests/fixtures/gui_input/process_windows.h"
#include "tests/fixtures/temp_folder.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

namespace Veilpath::testing {
namespace {

using namespace std::chrono_literals;

// The test's own connection to the X display for the whole run: an X server
// resets when its last client goes, and refuses connections meanwhile, which
// a client killed while it was the only one would otherwise bring about.
Display* TestDisplay() {
  // Opened at the first call and kept for the rest of the process. A failed open leaves null for
  // good, which SetUp turns into a skip.
  static Display* const display = XOpenDisplay(nullptr);
  return display;
}

// The condition is asked before the clock, so one that already holds succeeds whatever the bound,
// and it is asked once more after the last sleep. The bound does not cut short a call of `done`
// that itself takes long.
bool Within(std::chrono::milliseconds bound, const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

// The code stays empty when no process was spawned or it has not ended. An empty code equals no
// number, so a comparison such as `code == 0u` fails then, too.
struct Ended {
  std::optional<std::uint32_t> code;
  std::string output;
};

class ProgramGui : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("DISPLAY") == nullptr || TestDisplay() == nullptr)
      GTEST_SKIP() << "no X display: run under xvfb-run";
    // Only the run folder is made here, because a client refuses to start without it. The client's
    // own folder below it is left to the client, or to a test that puts something else in its
    // place.
    std::filesystem::create_directories(RunUser());
    std::filesystem::permissions(RunUser(), std::filesystem::perms(0700));
  }
  void TearDown() override {
    // The clients must end before the joins: a collector reads without a time limit, so joining it
    // while its client still runs and holds its output open would hang the test.
    for (const auto& client : running_) client->Terminate(5000ms, platform::os::RealClock::Instance());
    for (auto& collector : collectors_) collector.join();
  }

  std::filesystem::path RunUser() const { return root_.path() / "run/user" / std::to_string(::getuid()); }
  std::filesystem::path Folder() const { return RunUser() / "veilpath"; }
  std::filesystem::path Endpoint() const {
    return Folder() / ("VeilpathStandaloneEndpoint_" + std::to_string(session_));
  }

  // With `display` false both X variables are left out, even if the test itself has them, so that
  // a start without a display can be tried on a machine that has one.
  std::vector<std::string> Environment(bool display = true) const {
    std::vector<std::string> environment = {"VEILPATH_ROOT=" + root_.path().string(), "HOME=" + root_.path().string(),
                                            "PATH=/usr/bin:/bin", "NO_AT_BRIDGE=1"};
    for (const char* name : {"DISPLAY", "XAUTHORITY"}) {
      if (const char* value = std::getenv(name); value != nullptr && display) {
        environment.push_back(std::string(name) + "=" + value);
      }
    }
    return environment;
  }

  // A client that stays; it is ended with the test. What it writes is kept
  // for the test's messages.
  std::shared_ptr<platform::os::Process> Start(std::vector<std::string> arguments = {}) {
    auto spawned = platform::os::Process::Spawn(
        {.program = VEILPATH_CLIENT, .arguments = std::move(arguments), .environment = Environment()});
    EXPECT_NE(spawned.process, nullptr);
    if (!spawned.process) return nullptr;
    // Kept before anything else can fail, so that TearDown ends the client even when an ASSERT
    // leaves the test early.
    running_.push_back(spawned.process);
    // The output is read on a thread of its own, so that the client is not held up by output
    // nobody takes while the test goes on. The thread uses members of the fixture and therefore
    // has to be joined before they are destroyed.
    collectors_.emplace_back([this, output = std::move(spawned.output)]() mutable {
      std::array<std::byte, 1024> buffer{};
      for (;;) {
        const auto read = output.ReadFor(buffer, platform::os::kInfinite);
        if (read.status != platform::os::ReadStatus::kData) return;
        // Locked only for the append, not during the read, which may wait without end and would
        // then block Output() as well.
        const std::lock_guard lock(output_mutex_);
        output_.append(reinterpret_cast<const char*>(buffer.data()), read.bytes);
      }
    });
    return spawned.process;
  }
  std::string Output() {
    const std::lock_guard lock(output_mutex_);
    return output_;
  }

  // A client that ends by itself: its exit code and what it wrote.
  Ended Run(std::vector<std::string> arguments = {}, bool display = true) {
    auto spawned = platform::os::Process::Spawn(
        {.program = VEILPATH_CLIENT, .arguments = std::move(arguments), .environment = Environment(display)});
    Ended ended;
    if (!spawned.process) return ended;
    std::array<std::byte, 1024> buffer{};
    for (;;) {
      // The 20 seconds apply to each read, not to the whole run: every piece of output starts a
      // new wait. The end of the output and a timeout both leave the loop.
      const auto read = spawned.output.ReadFor(buffer, std::chrono::seconds(20));
      if (read.status != platform::os::ReadStatus::kData) break;
      ended.output.append(reinterpret_cast<const char*>(buffer.data()), read.bytes);
    }
    // Output can end before the process does, so its end is awaited before the exit code is asked
    // for.
    platform::os::WaitOne(spawned.process, 20s, platform::os::RealClock::Instance());
    ended.code = spawned.process->ExitCode();
    return ended;
  }

  // The socket's file stands for a client that is up. A killed client can leave its files behind,
  // so this tells nothing about a client started after a kill.
  bool Serving() const { return std::filesystem::exists(Endpoint()); }

  TempFolder root_;
  const std::uint32_t session_ = platform::os::CallerSessionId();
  std::vector<std::shared_ptr<platform::os::Process>> running_;
  std::vector<std::thread> collectors_;
  std::mutex output_mutex_;
  std::string output_;  // guarded by output_mutex_
};

TEST_F(ProgramGui, ALaterStartWakesTheFirstUnlessToldNotTo) {
  const auto first = Start({"/nogui"});
  ASSERT_TRUE(Within(20s, [&] { return Serving(); })) << "the first client did not start";
  EXPECT_EQ(ShownWindowsOf(TestDisplay(), static_cast<pid_t>(first->id())), 0);

  // The capitals are deliberate: the switch has to count in either case.
  const Ended quiet = Run({"/NOGUI"});
  EXPECT_EQ(quiet.code, 0u) << quiet.output;
  // That nothing happens cannot be waited for, so the first client gets a fixed time in which a
  // wrong wake-up would show.
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(ShownWindowsOf(TestDisplay(), static_cast<pid_t>(first->id())), 0) << "\"/NOGUI\" wakes nobody";

  const Ended second = Run();
  EXPECT_EQ(second.code, 0u) << second.output;
  EXPECT_TRUE(Within(20s, [&] { return ShownWindowsOf(TestDisplay(), static_cast<pid_t>(first->id())) > 0; }))
      << "the first client shows its window";
  // No exit code means that the first client still runs.
  EXPECT_FALSE(first->ExitCode());
}

TEST_F(ProgramGui, AKilledClientsPlaceGoesToTheNext) {
  const auto killed = Start({"/nogui"});
  ASSERT_TRUE(Within(20s, [&] { return Serving(); }));
  ::kill(static_cast<pid_t>(killed->id()), SIGKILL);
  // The next client may start only when this one is really gone; otherwise it could meet the old
  // one's lock and end as a later start.
  platform::os::WaitOne(killed, 10s, platform::os::RealClock::Instance());
  ASSERT_TRUE(std::filesystem::exists(Folder() / ("VeilpathShowGui_" + std::to_string(session_))))
      << "it left its sockets";

  // Started without "/nogui", so that its window proves it runs. Serving() could be satisfied by
  // what the killed client left.
  const auto next = Start();
  EXPECT_TRUE(Within(20s, [&] { return ShownWindowsOf(TestDisplay(), static_cast<pid_t>(next->id())) > 0; }))
      << Output();
  EXPECT_FALSE(next->ExitCode()) << "it runs: the lock went with the killed one";
}

TEST_F(ProgramGui, StartsThatEndNamingWhatIsWrong) {
  // The link's target exists, so the start is refused for the link and not for a missing folder.
  std::filesystem::create_directories(root_.path() / "elsewhere");
  std::filesystem::create_directory_symlink(root_.path() / "elsewhere", Folder());
  const Ended linked = Run();
  EXPECT_EQ(linked.code, 1u);
  EXPECT_NE(linked.output.find("Veilpath: start failed at the user's client folder: the folder \"" + Folder().string() +
                               "\" is not the user's own folder (or is a link)"),
            std::string::npos)
      << linked.output;
  // Counts the prefix through the whole output: "Veilpath: a" followed by "Veilpath: b" gives 2,
  // where exactly 1 is wanted.
  std::size_t lines = 0;
  for (std::size_t at = linked.output.find("Veilpath: "); at != std::string::npos;
       at = linked.output.find("Veilpath: ", at + 1)) {
    ++lines;
  }
  EXPECT_EQ(lines, 1u) << "one line: " << linked.output;
  // Removes the link itself, not the folder it points to, and frees the name for the next case.
  std::filesystem::remove(Folder());

  // Giving a folder to another user takes root's rights, so other users leave this case out.
  if (::geteuid() == 0) {
    std::filesystem::create_directory(Folder());
    ASSERT_EQ(::chown(Folder().c_str(), 65534, 65534), 0);
    const Ended foreign = Run();
    EXPECT_EQ(foreign.code, 1u);
    EXPECT_NE(foreign.output.find("is not the user's own folder"), std::string::npos) << foreign.output;
    std::filesystem::remove(Folder());
  }

  // Comes after the cases that need the run folder. It stays away for the start without a display
  // as well, which must still name the display as its reason.
  std::filesystem::remove_all(RunUser());
  const Ended missing = Run();
  EXPECT_EQ(missing.code, 1u);
  EXPECT_NE(missing.output.find("the user's run folder \"" + RunUser().string() + "\" is missing"), std::string::npos)
      << missing.output;

  const Ended no_display = Run({}, false);
  // 666 is 2 * 256 + 154, and the exit status keeps only the low 8 bits, so 154 is expected.
  EXPECT_EQ(no_display.code, 666u & 0xFF) << "666, as the process's 8-bit status: " << no_display.output;
  EXPECT_NE(no_display.output.find("DISPLAY is not set"), std::string::npos) << no_display.output;
}

// The running client hangs (here: stopped by a signal) and earlier starts
// filled its socket's queue: a later start does not wait for it without end,
// but says so and fails within its bound.
TEST_F(ProgramGui, AStartAgainstAStoppedClientEndsWithinItsBoundSayingSo) {
  const auto first = Start({"/nogui"});
  ASSERT_TRUE(Within(20s, [&] { return Serving(); }));
  // A stopped process keeps its lock and its listening socket, and the kernel goes on queueing
  // connections that it does not accept.
  ASSERT_EQ(::kill(static_cast<pid_t>(first->id()), SIGSTOP), 0);
  const auto show_socket = Folder() / ("VeilpathShowGui_" + std::to_string(session_));
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // One byte less than the array is copied, so the zeroed address keeps its terminating null.
  std::strncpy(address.sun_path, show_socket.c_str(), sizeof address.sun_path - 1);
  std::vector<platform::os::UniqueFd> queued;
  for (;;) {
    // Non-blocking, so that connecting to a full queue fails and ends the loop, where a blocking
    // socket would wait for the stopped client.
    platform::os::UniqueFd connection(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (::connect(connection.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) break;
    queued.push_back(std::move(connection));
  }
  // At least one connection went through, so the loop ended at a full queue and not at a wrong
  // path.
  ASSERT_FALSE(queued.empty());
  const auto started = std::chrono::steady_clock::now();
  const Ended asked = Run();
  // Less than the 20 seconds Run() waits for output, so a start that hangs silently fails here.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 15s);
  EXPECT_EQ(asked.code, 1u) << asked.output;
  EXPECT_NE(asked.output.find("Veilpath: start failed at the single-instance lock: another Veilpath runs in this "
                              "session but does not answer"),
            std::string::npos)
      << asked.output;
  EXPECT_EQ(Run({"/nogui"}).code, 0u) << "a start that asks nothing ends at once";
  ASSERT_EQ(::kill(static_cast<pid_t>(first->id()), SIGCONT), 0);
  // Nothing was started since the client went on, so the window can come only from what was queued
  // while it was stopped.
  EXPECT_TRUE(Within(20s, [&] { return ShownWindowsOf(TestDisplay(), static_cast<pid_t>(first->id())) > 0; }))
      << "running again, it takes what waited";
}

TEST_F(ProgramGui, ANormalEndTakesItsSocketsAlong) {
  const auto client = Start({"/nogui"});
  ASSERT_TRUE(Within(20s, [&] { return Serving(); }));
  const auto show_socket = Folder() / ("VeilpathShowGui_" + std::to_string(session_));
  // Checked while the client runs, so that the file's absence later means it was removed, not that
  // it was never there.
  ASSERT_TRUE(std::filesystem::exists(show_socket));
  ::kill(static_cast<pid_t>(client->id()), SIGTERM);
  platform::os::WaitOne(client, 20s, platform::os::RealClock::Instance());
  // A code of 0 shows that the client handled SIGTERM and ended in order, unlike the SIGKILL case,
  // which leaves the socket behind.
  EXPECT_EQ(client->ExitCode(), 0u);
  EXPECT_FALSE(std::filesystem::exists(show_socket));
  EXPECT_FALSE(Serving()) << "nor the notification socket";
}

}  // namespace
}  // namespace Veilpath::testing

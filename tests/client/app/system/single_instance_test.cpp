/*
 * Checks how one client per session is enforced in a shared folder. Enforce either takes the
 * place, finds another client running, or fails with a reason in its string argument. The holder
 * owns a listening socket, and a ShowWindowListener built on that socket turns a later start's
 * request into a message to the tray window. The tests use several SingleInstance objects in one
 * process to play the successive starts.
 */
#include "client/app/system/single_instance.h"

#include "client/app/system/show_window_listener.h"
#include "platform/os/wait.h"
#include "tests/client/app/fixtures/message_recorder.h"
#include "tests/fixtures/temp_folder.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

namespace Veilpath::testing {
namespace {

using namespace std::chrono_literals;

constexpr std::uint32_t kShowMessage = platform::ui::message::kCommand;

// Runs the loop until the recorder got `count` show messages or 5 s passed.
std::size_t ShowsWithin(MessageRecorder& tray, std::size_t count) {
  // The wait ends as soon as the count is reached, so a smaller result means the five seconds ran
  // out.
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (tray.Of(kShowMessage).size() < count && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(5ms);
  }
  return tray.Of(kShowMessage).size();
}

TEST(SingleInstance, TheFirstRunsALaterStartWakesItUnlessToldNotTo) {
  TempFolder folder;
  MessageRecorder tray;
  const auto stop = platform::os::Event::Create(platform::os::ResetMode::kManual, false);
  SingleInstance first;
  std::string problem;
  // The number is the session and becomes part of the file names; the flag says whether to ask a
  // running client to show its window.
  ASSERT_EQ(first.Enforce(folder.path(), 2, true, problem), SingleInstance::Outcome::kFirst) << problem;
  struct stat socket {};
  // lstat looks at the entry itself, so a link to a socket would not pass.
  ASSERT_EQ(::lstat((folder.path() / "VeilpathShowGui_2").c_str(), &socket), 0);
  EXPECT_TRUE(S_ISSOCK(socket.st_mode));
  EXPECT_EQ(socket.st_mode & 0777, 0600u);
  {
    // The listener takes over the socket while first stays alive and keeps the place. The 135
    // comes back as the first parameter of the posted message.
    ShowWindowListener listener(first.TakeShowSocket(), stop, tray.Handle(), kShowMessage, 135);

    SingleInstance quiet;
    EXPECT_EQ(quiet.Enforce(folder.path(), 2, false, problem), SingleInstance::Outcome::kAnotherRuns);
    SingleInstance second;
    EXPECT_EQ(second.Enforce(folder.path(), 2, true, problem), SingleInstance::Outcome::kAnotherRuns);
    EXPECT_EQ(ShowsWithin(tray, 1), 1u) << "the quiet start asked for nothing";
    EXPECT_EQ(tray.Of(kShowMessage)[0], (MessageRecorder::Received{kShowMessage, 135, 0}));

    // Session 3 has file names of its own, so it is first even in the same folder.
    SingleInstance other_session;
    EXPECT_EQ(other_session.Enforce(folder.path(), 3, true, problem), SingleInstance::Outcome::kFirst);
    stop->Set();
  }
  EXPECT_EQ(AskToShow(folder.path() / "VeilpathShowGui_2"), ShowAnswer::kNobody) << "the listener has ended";
}

TEST(SingleInstance, AClientThatEndedLeavesItsPlaceToTheNext) {
  TempFolder folder;
  const auto socket = folder.path() / "VeilpathShowGui_1";
  std::string problem;
  {
    SingleInstance ended;
    ASSERT_EQ(ended.Enforce(folder.path(), 1, true, problem), SingleInstance::Outcome::kFirst);
  }
  EXPECT_FALSE(std::filesystem::exists(socket)) << "a normal end takes its socket along";

  // A killed client leaves its socket file, with nobody listening.
  {
    // Binding creates the socket file and closing the descriptor does not remove it. As listen was
    // never called, this leaves just what a killed client would.
    const platform::os::UniqueFd stale(::socket(AF_UNIX, SOCK_STREAM, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socket.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(stale.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  }
  EXPECT_EQ(AskToShow(socket), ShowAnswer::kNobody);
  SingleInstance next;
  ASSERT_EQ(next.Enforce(folder.path(), 1, true, problem), SingleInstance::Outcome::kFirst) << problem;
  // No ShowWindowListener was built on this socket, so the request gets no answer; the short bound
  // keeps the test quick.
  EXPECT_EQ(AskToShow(socket, 200ms), ShowAnswer::kNoAnswer) << "its socket listens; nobody takes requests yet";
}

// A client that hangs (or is stopped) never takes the request to show: a
// later start is answered within its bound, and fails saying why.
TEST(SingleInstance, AStartAgainstAClientThatDoesNotAnswerFailsWithinItsBound) {
  TempFolder folder;
  std::string problem;
  SingleInstance hanging;
  ASSERT_EQ(hanging.Enforce(folder.path(), 1, true, problem), SingleInstance::Outcome::kFirst);
  const auto started = std::chrono::steady_clock::now();
  SingleInstance later;
  EXPECT_EQ(later.Enforce(folder.path(), 1, true, problem), SingleInstance::Outcome::kFailed);
  // The extra five seconds allow for a slow machine.
  EXPECT_LT(std::chrono::steady_clock::now() - started, kShowAnswerBound + 5s);
  EXPECT_NE(problem.find("another Veilpath runs in this session but does not answer"), std::string::npos) << problem;
  SingleInstance quiet;
  EXPECT_EQ(quiet.Enforce(folder.path(), 1, false, problem), SingleInstance::Outcome::kAnotherRuns)
      << "a start that asks nothing is not held";
}

TEST(SingleInstance, ALockThatIsALinkIsNotFollowed) {
  TempFolder folder;
  // The link points at nothing, so opening it with creation allowed would make the target; the
  // last check shows that none appeared.
  std::filesystem::create_symlink(folder.path() / "target", folder.path() / "VeilpathIsGuiRunning_1.lock");
  SingleInstance instance;
  std::string problem;
  EXPECT_EQ(instance.Enforce(folder.path(), 1, true, problem), SingleInstance::Outcome::kFailed);
  EXPECT_NE(problem.find("cannot be opened"), std::string::npos) << problem;
  EXPECT_FALSE(std::filesystem::exists(folder.path() / "target"));
}

}  // namespace
}  // namespace Veilpath::testing

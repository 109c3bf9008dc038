/*
 * Runs the real NetworkChangeWatcher on a thread inside a separate network namespace and changes
 * an address on its loopback device. The watcher posts to the window whose handle is in the shared
 * ClientWords, so the test first changes addresses with no handle set, then sets one and waits for
 * a message.
 */
#include "client/app/shared/client_messages.h"
#include "client/app/system/network_change_watcher.h"
#include "platform/os/process.h"
#include "platform/os/wait.h"
#include "tests/client/app/fixtures/message_recorder.h"
#include "tests/fixtures/network_namespace.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace Veilpath::testing {
namespace {

using namespace std::chrono_literals;

// Gives the exit code of the ip tool, or no value when it could not be started.
std::optional<std::uint32_t> RunIp(std::vector<std::string> arguments) {
  const std::filesystem::path ip = std::filesystem::exists("/usr/sbin/ip") ? "/usr/sbin/ip" : "/sbin/ip";
  auto spawned = platform::os::Process::Spawn({.program = ip, .arguments = std::move(arguments)});
  if (!spawned.process) return std::nullopt;
  platform::os::WaitOne(spawned.process, 10s, platform::os::RealClock::Instance());
  return spawned.process->ExitCode();
}

TEST(NetworkChangeWatcher, AnAddressChangeReachesTheMainWindowWhileItIsShown) {
  // Create writes its reason into the same string, so the skip message covers both ways of having
  // no namespace.
  std::string why_not = TunTestsUnavailable();
  const auto space = why_not.empty() ? NetworkNamespace::Create(why_not) : nullptr;
  if (!space) GTEST_SKIP() << why_not;
  space->Run([&] { ASSERT_EQ(RunIp({"link", "set", "lo", "up"}), 0u); });
  ClientWords words;
  MessageRecorder main;
  const auto stop = platform::os::Event::Create(platform::os::ResetMode::kManual, false);
  // The watcher's socket belongs to the namespace its thread opens it in.
  std::thread watcher(
      [&] { space->Run([&] { NetworkChangeWatcher(words, stop, platform::os::RealClock::Instance()); }); });
  bool added = false;
  // Alternates between adding and deleting, so each call is a real change; adding an address
  // already present would make ip fail.
  const auto toggle = [&] {
    space->Run([&] { ASSERT_EQ(RunIp({"addr", added ? "del" : "add", "192.0.2.9/32", "dev", "lo"}), 0u); });
    added = !added;
  };
  toggle();
  toggle();
  EXPECT_TRUE(main.Of(WM_KW_NETWORK_CHANGED).empty()) << "no main window shown: nothing";

  words.MainWindowHandle = main.Handle();
  // Until the watcher (whose socket may open late) has told one.
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  // A change made before the watcher's socket opens goes unseen, so each round makes a new one.
  while (main.Of(WM_KW_NETWORK_CHANGED).empty() && std::chrono::steady_clock::now() < deadline) {
    toggle();
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_FALSE(main.Of(WM_KW_NETWORK_CHANGED).empty());
  // The watcher runs until this event is set, so it must come before the join.
  stop->Set();
  watcher.join();
}

}  // namespace
}  // namespace Veilpath::testing

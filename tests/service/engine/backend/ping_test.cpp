/*
 * Exercises the ping thread's function, mostly called directly on the test's thread with a
 * scripted IP library, and checks the listed entries, the callbacks and the order of library
 * calls. Two tests instead let an engine run it on its own thread, to show how a newer request or
 * a shutdown breaks into a pause or a look-up. The last test sends a real echo to loopback and
 * needs root.
 */
#include "service/engine/backend/ping.h"

#include "kzr/ip/ip_library.h"
#include "platform/os/virtual_clock.h"
#include "service/engine/core/veilpath_engine.h"
#include "tests/service/engine/backend/backend_fakes.h"
#include "tests/service/engine/core/callback_recorder.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

namespace Veilpath::testing {
namespace {

using Echo = FakeIpLibrary::Echo;
using Strings = std::vector<std::string>;

// Entries made here share Id 3, so a result can be matched to its server only by host name.
ServerEntry Server(const std::wstring& host) {
  ServerEntry server;
  server.HostName = host;
  server.Id = 3;
  return server;
}

// An engine with two listed servers and recording callbacks; the ping thread
// runs on the test's thread.
class BackendPing : public ::testing::Test {
 protected:
  void SetUp() override {
    EngineParts parts;
    // This clock lets timed waits pass by themselves, which the direct calls need: the test's own
    // thread is the one waiting, so nobody could advance it.
    parts.Clock = clock_;
    engine_ = VeilpathEngine::Create(std::move(parts));
    engine_->SetServerList({Server(L"de1.vpn.test"), Server(L"127.0.0.1")});
    engine_->Callbacks().Install(recorder_.Callbacks(engine_));
  }

  // Returns the thread's exit code once the whole request is done. The servers are built anew from
  // the host names, so they are not the listed entries themselves.
  std::uint32_t Ping(std::vector<std::wstring> hosts, PingMode mode, IpLibrary& library) {
    PingRequest request{.Mode = mode, .Engine = engine_, .Servers = {}};
    for (const auto& host : hosts) request.Servers.push_back(Server(host));
    return PingThread(std::move(request), library);
  }

  // The status is kept in a member so that the returned reference stays valid after the call; the
  // next call overwrites it.
  const ServerEntry& Listed(std::size_t index) {
    status_ = engine_->GetStatus();
    return status_.Servers.at(index);
  }

  std::shared_ptr<platform::os::VirtualClock> clock_ = std::make_shared<platform::os::VirtualClock>();
  std::shared_ptr<VeilpathEngine> engine_;
  CallbackRecorder recorder_;
  FakeIpLibrary library_;
  ServiceStatus status_;
};

struct AverageRow {
  const char* name;
  PingMode mode;
  // Each echo holds the result of the call, the status in the reply and the time in milliseconds.
  // A non-zero first value means the call itself failed.
  std::vector<Echo> echoes;
  int echoes_sent;
  std::int32_t listed_ms;  // 0: the listed entry is unchanged
  bool ping_time_set;
};

TEST_F(BackendPing, RepliesAreAveragedAndFailuresMarked) {
  // Only good replies count towards the average: 20 and 30 with one bad status give 50 / 2 = 25,
  // not 50 / 3. Three bad statuses leave the entry alone. A failed call ends the series at once
  // and stores -1, whatever came before, so the third echo is not sent and the earlier 20 is lost.
  const std::vector<AverageRow> rows{
      {"one echo", PingMode::kSingle, {{0, 0, 42}}, 1, 42, true},
      {"three echoes, one bad status", PingMode::kTriple, {{0, 0, 20}, {0, 0, 30}, {0, 11010, 0}}, 3, 25, true},
      {"every status bad", PingMode::kTriple, {{0, 11010, 0}, {0, 11010, 0}, {0, 11010, 0}}, 3, 0, false},
      {"the call fails", PingMode::kTriple, {{0, 0, 20}, {1231, 0, 0}}, 2, -1, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // A fresh list removes the previous row's time, without which an unchanged entry could not be
    // told from a stored one.
    engine_->SetServerList({Server(L"de1.vpn.test")});
    recorder_.Take();
    FakeIpLibrary library;
    library.Script(row.echoes);
    clock_->ClearTimedWaits();

    EXPECT_EQ(Ping({L"de1.vpn.test"}, row.mode, library), 0u);

    EXPECT_EQ(library.EchoesSent(), row.echoes_sent);
    EXPECT_EQ(Listed(0).PingMs, row.listed_ms);
    EXPECT_EQ(Listed(0).LastPingTime != 0, row.ping_time_set);
    // The callback comes once per server, also when no reply was usable.
    EXPECT_EQ(recorder_.Take(), Strings{"pinged de1.vpn.test"});
    // Echoes after the first are one second apart, on the engine's clock.
    EXPECT_EQ(clock_->TimedWaits().size(), static_cast<std::size_t>(row.echoes_sent - 1));
    // Start pairs with cleanup and load with free, released in reverse order.
    EXPECT_EQ(library.Calls(), (Strings{"start", "load", "free", "cleanup"}));
  }
}

TEST_F(BackendPing, RequestsEndWithoutPingingWhatTheyMustNot) {
  struct Row {
    const char* name;
    std::vector<std::wstring> hosts;
    PingMode mode;
    std::uint32_t exit_code;
    Strings reported;
  };
  // An unlisted host ends the request instead of being skipped: in the second row the listed host
  // after it gets no echo, while in the third the one before it was already pinged and reported.
  // The exit code is 0 in these rows.
  const std::vector<Row> rows{
      {"an invalid mode", {L"de1.vpn.test"}, static_cast<PingMode>(2), 0, {}},
      {"a host outside the list", {L"attacker.example", L"de1.vpn.test"}, PingMode::kSingle, 0, {}},
      {"a listed host, then one outside",
       {L"de1.vpn.test", L"gone.example"},
       PingMode::kSingle,
       0,
       {"pinged de1.vpn.test"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    FakeIpLibrary library;
    // One more echo than any row should use, so that an unwanted ping would show in the count.
    library.Script({{0, 0, 5}, {0, 0, 5}});
    recorder_.Take();
    EXPECT_EQ(Ping(row.hosts, row.mode, library), row.exit_code);
    EXPECT_EQ(library.EchoesSent(), static_cast<int>(row.reported.size()));
    EXPECT_EQ(recorder_.Take(), row.reported);
  }
}

TEST_F(BackendPing, LibraryFailuresEndTheThreadAndReleaseWhatWasTaken) {
  FakeIpLibrary no_helper;
  no_helper.load_result = 126;
  EXPECT_EQ(Ping({L"de1.vpn.test"}, PingMode::kSingle, no_helper), 126u);
  // A failed load leaves nothing to free, but the start before it still has to be cleaned up. The
  // load error becomes the exit code.
  EXPECT_EQ(no_helper.Calls(), (Strings{"start", "load", "cleanup"}));

  FakeIpLibrary unusable;
  unusable.usable = false;
  // Here the helper did load, so it is freed even though no echo could be sent; the exit code is
  // 0.
  EXPECT_EQ(Ping({L"de1.vpn.test"}, PingMode::kSingle, unusable), 0u);
  EXPECT_EQ(unusable.EchoesSent(), 0);
  EXPECT_EQ(unusable.Calls(), (Strings{"start", "load", "free", "cleanup"}));
}

TEST_F(BackendPing, ShutdownStopsBeforeTheNextEcho) {
  engine_->Events().ServiceShutdownEvent()->Set();
  library_.Script({{0, 0, 5}});
  // The event is already set when the request begins, so it is seen before the first echo, not
  // just in the pauses between echoes.
  EXPECT_EQ(Ping({L"de1.vpn.test"}, PingMode::kTriple, library_), 1u);
  EXPECT_EQ(library_.EchoesSent(), 0);
  EXPECT_TRUE(recorder_.Take().empty());
}

TEST_F(BackendPing, ANewRequestReplacesTheRunningOneOnTheSameThread) {
  // A manual clock holds the first request in its pause between echoes.
  auto clock = std::make_shared<platform::os::VirtualClock>(platform::os::VirtualClock::Mode::kManual);
  auto library = std::make_shared<FakeIpLibrary>();
  // The order of use is the proof: the first request takes 7 and the second must take 9. Had the
  // first gone on to its second echo, it would have taken the 9.
  library->Script({{0, 0, 7}, {0, 0, 9}});
  EngineParts parts;
  parts.Clock = clock;
  // The lambda shares ownership of the library, which must live as long as the engine may run a
  // request.
  parts.PingThread = [library](PingRequest request) { return PingThread(std::move(request), *library); };
  const auto engine = VeilpathEngine::Create(std::move(parts));
  engine->SetServerList({Server(L"de1.vpn.test"), Server(L"fr1.vpn.test")});
  CallbackRecorder recorder;
  engine->Callbacks().Install(recorder.Callbacks(engine));

  ASSERT_TRUE(engine->StartPingThread({Server(L"de1.vpn.test")}, PingMode::kTriple));
  // Without this wait the newer request could arrive before the first echo, and would then take
  // the 7 itself.
  ASSERT_TRUE(clock->WaitForBlockedThreads(1, platform::os::Milliseconds(5000)));
  const auto first_thread = engine->PingThread();
  ASSERT_TRUE(engine->StartPingThread({Server(L"fr1.vpn.test")}, PingMode::kSingle));

  // The first stops before its second echo and reports nothing; the second runs.
  EXPECT_EQ(recorder.TakeUpTo("pinged fr1.vpn.test"), Strings{"pinged fr1.vpn.test"});
  EXPECT_EQ(library->EchoesSent(), 2);
  EXPECT_EQ(engine->GetStatus().Servers[1].PingMs, 9);
  // The newer request is handled on the thread that is already running; no second one is started.
  EXPECT_EQ(engine->PingThread(), first_thread);
  EXPECT_TRUE(engine->Shutdown());
  EXPECT_TRUE(recorder.Take().empty());
}

TEST_F(BackendPing, ALookUpThatNeverEndsGivesWayToANewerRequestAndToShutdown) {
  auto library = std::make_shared<FakeIpLibrary>();
  library->hang_look_ups = true;
  EngineParts parts;
  parts.PingThread = [library](PingRequest request) { return PingThread(std::move(request), *library); };
  const auto engine = VeilpathEngine::Create(std::move(parts));
  engine->SetServerList({Server(L"de1.vpn.test"), Server(L"fr1.vpn.test")});
  CallbackRecorder recorder;
  engine->Callbacks().Install(recorder.Callbacks(engine));
  // Waits in real time, with a bound of 30 s so that a look-up which never starts fails the test
  // instead of blocking it.
  const auto started = [&] {
    return platform::os::WaitOne(library->look_up_started, platform::os::Milliseconds(30000),
                                 platform::os::RealClock::Instance())
        .signalled();
  };

  ASSERT_TRUE(engine->StartPingThread({Server(L"de1.vpn.test")}, PingMode::kSingle));
  ASSERT_TRUE(started());
  ASSERT_TRUE(engine->StartPingThread({Server(L"fr1.vpn.test")}, PingMode::kSingle));
  ASSERT_TRUE(started());  // the newer request, in a look-up of its own
  EXPECT_TRUE(engine->Shutdown());
  EXPECT_EQ(library->EchoesSent(), 0);
  // Neither look-up came to an end, so neither server may be reported as pinged.
  EXPECT_TRUE(recorder.Take().empty());
}

TEST_F(BackendPing, RealEchoToLoopback) {
  if (geteuid() != 0 || !ip::hlpapi::can_be_used()) GTEST_SKIP() << "ICMP echoes need root (raw sockets)";
  // The library is initialised before the ping and released after it by the test itself, around
  // the thread's own use.
  ASSERT_EQ(ip::lib::init(), 0u);
  const auto library = SystemIpLibrary();
  EXPECT_EQ(Ping({L"127.0.0.1"}, PingMode::kSingle, *library), 0u);
  ip::lib::free();
  EXPECT_EQ(recorder_.Take(), Strings{"pinged 127.0.0.1"});
  // Below one millisecond reads as 0 and leaves the entry as it was; a slower
  // answer is stored with its time.
  const ServerEntry& loopback = Listed(1);
  EXPECT_GE(loopback.PingMs, 0);
  EXPECT_EQ(loopback.LastPingTime != 0, loopback.PingMs > 0);
}

}  // namespace
}  // namespace Veilpath::testing

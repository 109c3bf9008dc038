// A client process drives the service over the real sockets: it opens a
// session, reads the status and the server list, connects and disconnects
// through an engine of fakes, and receives every notification at its own
// endpoint.
#include "platform/os/process.h"
#include "service/engine/core/environment.h"
#include "service/host/command/command_server.h"
#include "service/host/environment/standalone_vpn.h"
#include "service/host/notify/client_notifier.h"
#include "tests/fixtures/line_reader.h"
#include "tests/fixtures/temp_folder.h"
#include "tests/service/engine/core/engine_fakes.h"
#include "tests/service/host/fake_login_sessions.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <thread>

namespace Veilpath::testing {
namespace {

using std::chrono::milliseconds;

// Ids equal list positions, and the fake connection relies on that when it uses the id as an
// index: id 2 is "gw2.example".
ServerList Servers() {
  ServerList servers;
  for (int i = 0; i < 3; ++i) {
    ServerEntry entry;
    entry.Id = i;
    entry.HostName = L"gw" + std::to_wstring(i) + L".example";
    servers.push_back(entry);
  }
  return servers;
}

// Sets up the whole service in this process, with fakes for the engine's parts and login sessions,
// while the client runs as a separate process. Members are shared with the server's threads and
// the connection threads, so the destructor has to quiet these in a fixed order.
class AcceptanceTest : public ::testing::Test {
 protected:
  AcceptanceTest() {
    std::filesystem::permissions(temp_.path(), std::filesystem::perms(0755));
    std::filesystem::create_directories(data_);
    std::filesystem::create_directories(notify_folder_);
    std::filesystem::permissions(notify_folder_, std::filesystem::perms(0700));
    properties_.Set(PropertyUri::kDataFolder, data_.wstring());
    // Session 7 is both the active one and the only one listed, and it belongs to the uid running
    // the test, which the client process inherits. The 7 comes back in the name of the client's
    // notification endpoint.
    sessions_->Set(true, platform::os::LoginSession{7, ::geteuid(), true}, {{7, ::geteuid(), true}});
  }
  ~AcceptanceTest() override {
    // The server goes first so that no further call can add a connection thread. Then running_ is
    // cleared, the slot shuts the engine down, and the threads are joined, because destroying a
    // joinable std::thread ends the program.
    if (server_) server_->StopListening();
    running_ = false;  // the shutdown's own disconnect starts no thread
    slot_.Shutdown();
    for (auto& thread : connection_threads_) thread.join();
    SetEnvironment(nullptr);
  }

  // The engine's threads as the real ones behave toward the host: the
  // optimal-location thread takes a new list and pings its first entry; a
  // connection walks through its states on a thread of its own.
  EngineParts Parts() {
    auto parts = FakeParts(journal_);
    parts.OptimalLocationThread = [](std::shared_ptr<VeilpathEngine> engine) {
      const auto shutdown = engine->Events().ServiceShutdownEvent();
      const platform::os::WaitList events{shutdown, engine->Events().RefreshOptimalLocationEvent()};
      // Index 1 is the refresh event. A shutdown gives index 0 and ends the loop, and with it the
      // thread.
      while (platform::os::WaitAny(events, platform::os::kInfinite, engine->Clock()).index == 1) {
        // The list is stored before the ping starts, so a client that has heard the ping notice
        // can count on the list being there.
        engine->SetServerList(Servers());
        engine->StartPingThread({Servers()[0]}, PingMode::kSingle);
      }
      return 0u;
    };
    parts.PingThread = [](PingRequest request) {
      for (const auto& server : request.Servers) request.Engine->Callbacks().RaiseServerPinged(server);
      return 0u;
    };
    return parts;
  }

  // Both hooks accept the request and return at once, and the state changes follow on a new
  // thread. The client therefore sees its call answered with 0 and learns the outcome from
  // notifications.
  void ConnectionRuns(VeilpathEngine& runtime_engine) {
    auto& connection = ConnectionOf(runtime_engine);
    // The hooks are stored in the engine's own connection. A shared pointer captured there would
    // let the engine keep itself alive.
    const std::weak_ptr<VeilpathEngine> weak = runtime_engine.shared_from_this();
    connection.on_connect = [this, weak](std::int32_t server_id) {
      if (!running_) return true;
      // The weak pointer is locked while the lambda is built, on the calling thread, so the new
      // thread owns a share of the engine from its start to its end.
      connection_threads_.emplace_back([engine_hold = weak.lock(), server_id] {
        VeilpathEngine& engine = *engine_hold;
        const auto servers = engine.GetStatus().Servers;
        // Guards the index used below. With three servers, id 99 ends here as an error and the
        // connection never starts.
        if (server_id < 0 || static_cast<std::size_t>(server_id) >= servers.size()) {
          engine.SetError(VpnError::ErrorUnknownServer, true);
          return;
        }
        engine.SetState(VpnState::StateConnecting);
        engine.ChangeStatus(
            [&](ServiceStatus& status) {
              status.State = VpnState::StateConnected;
              status.CurrentServer = servers[static_cast<std::size_t>(server_id)];
              status.ConnectedAddress = L"10.8.0.1";
              return true;
            },
            true);
        // Raised last because the client waits for this toaster before it disconnects. Raised
        // earlier, it could let the disconnect overlap the status change above.
        engine.RaiseToaster(ToasterKind::ToasterNotifyAutoConnected, L"Cafe");
      });
      return true;
    };
    connection.on_disconnect = [this, weak] {
      if (!running_) return true;
      connection_threads_.emplace_back([engine = weak.lock()] {
        engine->SetState(VpnState::StateDisconnecting);
        engine->OnConnectionEnded(true);
      });
      return true;
    };
  }

  void StartService() {
    auto environment = std::make_shared<IStandaloneVpn>(EnvironmentSources{HostPaths(properties_), store_, {}});
    auto runtime = CreateEngineRuntime(environment, Parts());
    ASSERT_NE(runtime, nullptr);
    auto& engine = runtime->engine();
    ConnectionRuns(engine);
    // Done before the callbacks are installed, so the seeded state and guid reach the client
    // through its status call and not as a notice.
    engine.ChangeStatus(
        [](ServiceStatus& status) {
          status.State = VpnState::StateReady;
          status.Identity.ClientGuid = "guid-1";
          return false;
        },
        false);
    NotifierSettings settings;
    settings.Sessions = sessions_;
    settings.FolderOf = [this](uid_t) { return notify_folder_; };
    notifier_ = std::make_shared<ClientNotifier>(settings);
    runtime->InstallCallbacks(NotificationCallbacks(notifier_));
    runtime->SetCallbacksInstalled(true);
    // The engine is in the slot before the server starts, so the client's first call already finds
    // it.
    slot_.Install(std::move(runtime));

    CommandServerConfig config;
    config.Endpoint = temp_.path() / "TunnelHostEndpoint";
    config.Sessions = sessions_;
    ASSERT_EQ(StartServiceCommandServer(std::move(config), slot_, HostPaths(properties_), server_), 0u);
    ASSERT_TRUE(server_->Resume());
  }

  // Declared first because the paths and the store below are built from it, and destroyed last for
  // the same reason. The server comes after the slot it was given, so it is destroyed before it.
  TempFolder temp_;
  std::filesystem::path data_ = temp_.path() / "data";
  std::filesystem::path notify_folder_ = temp_.path() / "notify";
  platform::registry::Store store_{temp_.path() / "registry"};
  kzr::settings::RegistryProperties properties_{store_};
  std::shared_ptr<FakeLoginSessions> sessions_ = std::make_shared<FakeLoginSessions>();
  std::shared_ptr<Journal> journal_ = std::make_shared<Journal>();
  // Started by the calls, which the RPC-call mutex runs one at a time.
  std::vector<std::thread> connection_threads_;
  // Atomic because the destructor writes it while a hook may read it on another thread.
  std::atomic<bool> running_{true};
  std::shared_ptr<ClientNotifier> notifier_;
  EngineSlot slot_;
  std::unique_ptr<ServiceCommandServer> server_;
};

TEST_F(AcceptanceTest, ClientProcessDrivesTheServiceAndHearsEveryChange) {
  StartService();
  platform::os::SpawnRequest request;
  request.program = VEILPATH_IPC_PROBE;
  request.arguments = {(temp_.path() / "TunnelHostEndpoint").string(),
                       (notify_folder_ / "VeilpathStandaloneEndpoint_7").string()};
  auto spawned = platform::os::Process::Spawn(request);
  ASSERT_NE(spawned.process, nullptr);
  LineReader output(std::move(spawned.output));

  std::vector<std::string> transcript;
  // Ends when the client's output ends. Reading line by line while it runs is what allows the
  // reaction to "close 0" below.
  while (const auto line = output.Next()) {
    transcript.push_back(*line);
    // The service stops once the client closed its session.
    if (*line == "close 0") notifier_->NotifyServiceStopping();
  }
  // The client prints its steps as they happen and its notices at the very end, in order of
  // arrival. Steps and notices therefore never interleave, and the list is the same on every run.
  const std::vector<std::string> expected = {
      "listening",
      "status 0",
      "state 2 servers 0 guid guid-1",
      "optimal refresh 0",
      "refreshed",
      "count 0",
      "list 0",
      "hosts gw0.example gw1.example gw2.example",
      "connect unknown 0",
      "error told",
      "connect 0",
      "connected",
      "disconnect 0",
      "disconnected",
      "close 0",
      "service stopped",
      "notice list changed",
      "notice pinged gw0.example",
      "notice status 2 ",
      "notice error 0 6",
      "notice state 4",
      "notice status 4 ",
      "notice state 3",
      "notice status 3 gw2.example",
      "notice toaster 1 4",
      "notice state 5",
      "notice status 5 gw2.example",
      "notice state 2",
      "notice status 2 ",
      "notice toaster 3 0",
      "notice stopping",
  };
  // Compares the whole transcript, so an additional or reordered notice fails as surely as an
  // absent one.
  EXPECT_EQ(transcript, expected);
  // The end of the output does not yet mean the process has exited, so wait for it before reading
  // the exit code.
  platform::os::WaitOne(spawned.process, milliseconds(5000), platform::os::RealClock::Instance());
  EXPECT_EQ(spawned.process->ExitCode(), 0u);
}

}  // namespace
}  // namespace Veilpath::testing

// The real TunnelHost process, installed by `cmake --install`, in the demo's
// network namespace against the demo back end and a real OpenVPN gateway,
// driven by this test as a client over its socket.
#include "ipc/command_client.h"
#include "platform/net/link.h"
#include "platform/net/resolv_conf_dns.h"
#include "platform/os/wait.h"
#include "platform/rpc/server.h"
#include "tests/fixtures/as_user.h"
#include "tests/fixtures/demo/demo_system.h"
#include "tests/fixtures/file_text.h"
#include "tests/fixtures/line_reader.h"
#include "tests/fixtures/link_named.h"
#include "tests/fixtures/process_memory.h"
#include "tests/fixtures/scripted_name_server.h"
#include "tests/fixtures/temp_folder.h"
#include "tests/fixtures/tunnel_traffic.h"
#include "tests/ipc/list_callers.h"
#include "tests/ipc/notify_recorder.h"
#include "tests/service/engine/engine_installation.h"
#include "tests/service/host/main/link_capture.h"

#include <gtest/gtest.h>

#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <future>
#include <iostream>
#include <thread>

namespace Veilpath::testing {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr std::int32_t kReady = 2;
constexpr std::int32_t kConnected = 3;
constexpr std::uint32_t kSessionId = 7;
constexpr char kClientLink[] = "vp-client";  // the namespace's link to the outside (the gateway)
// Every wait for the service ends as soon as its condition holds; the bound is
// generous because other builds run beside the tests.
constexpr seconds kWaitBound{90};
// What a stop may take: systemd's unit waits 30 s before it kills the service.
constexpr seconds kStopBound{25};

// Every route of the namespace, IPv4 and IPv6, every table.
std::string Routes() {
  return ProgramOutput("/usr/sbin/ip", {"-4", "route", "show", "table", "all"}) +
         ProgramOutput("/usr/sbin/ip", {"-6", "route", "show", "table", "all"});
}

class TunnelHostEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const auto why_not = DemoSystem::Unavailable(); !why_not.empty()) GTEST_SKIP() << why_not;
    const auto installed = InstallProgramFolder(VEILPATH_CMAKE, VEILPATH_BUILD_DIR, folders_.program);
    ASSERT_TRUE(std::filesystem::exists(folders_.program / "TunnelHost")) << installed;
    system_ = std::make_unique<DemoSystem>(folders_);
    // The client of session 7 (this process, root) listens in its own folder.
    const auto notify_folder = folders_.Root() / "run/user/0/veilpath";
    std::filesystem::create_directories(notify_folder);
    std::filesystem::permissions(notify_folder, std::filesystem::perms(0700));
    ASSERT_FALSE(
        platform::rpc::Server::Create(notify_folder / ("VeilpathStandaloneEndpoint_" + std::to_string(kSessionId)),
                                      {ipc::ClientNotifyInterface(recorder_)}, {}, listener_));
    serving_ = std::thread([this] { listener_->Serve(); });
  }

  void TearDown() override {
    system_.reset();
    if (listener_) listener_->StopListening();
    if (serving_.joinable()) serving_.join();
    if (HasFailure()) std::cout << "TunnelHost said:\n" << ReadText(folders_.ServiceOutput()) << std::endl;
  }

  // Its one login session is root's, unless `options` name another.
  void StartService(DemoSystem::ServiceOptions options = {.session = platform::os::LoginSession{kSessionId, 0, true}}) {
    ASSERT_TRUE(system_->StartService(options));
    ASSERT_TRUE(Becomes(kReady)) << "not Ready";
  }

  ipc::ServiceStatusRecord Status() {
    auto status = ipc::ZeroRecord<ipc::ServiceStatusRecord>();
    std::unique_ptr<ipc::ServiceSession> session;
    if (!ipc::ServiceSession::Open(folders_.Endpoint(), {.connect = milliseconds(500)}, session)) {
      session->GetServiceStatus(status);
    }
    return status;
  }

  bool Becomes(std::int32_t state) {
    const auto deadline = std::chrono::steady_clock::now() + kWaitBound;
    while (std::chrono::steady_clock::now() < deadline) {
      if (Status().State == state) return true;
      std::this_thread::sleep_for(milliseconds(100));
    }
    return false;
  }

  void Connect() {
    std::unique_ptr<ipc::ServiceSession> session;
    ASSERT_FALSE(ipc::ServiceSession::Open(folders_.Endpoint(), {}, session));
    ASSERT_EQ(session->ConnectToServer(kDemoServerId).result, 0U);
    ASSERT_TRUE(Becomes(kConnected)) << "the tunnel did not come up";
  }

  // Notices until one equal to `last` arrived (at most kWaitBound).
  std::vector<std::wstring> NoticesUpTo(const std::wstring& last) {
    std::vector<std::wstring> notices;
    const auto deadline = std::chrono::steady_clock::now() + kWaitBound;
    while (std::find(notices.begin(), notices.end(), last) == notices.end() &&
           std::chrono::steady_clock::now() < deadline) {
      for (auto& line : recorder_.TakeAtLeast(1, milliseconds(200))) notices.push_back(std::move(line));
    }
    return notices;
  }

  std::string ResolvConf() const { return ReadText(folders_.ResolvConf()); }

  // A name server in the service's network namespace that never answers.
  std::unique_ptr<ScriptedNameServer> SilentNameServer() {
    std::unique_ptr<ScriptedNameServer> name_server;
    InServiceSpace([&] { name_server = std::make_unique<ScriptedNameServer>(ScriptedNameServer::Answer::kNever); });
    return name_server;
  }
  // The service asks the name server on its loopback for every name /etc/hosts does not know.
  DemoSystem::ServiceOptions AskingTheNameServer() const {
    return {.session = platform::os::LoginSession{kSessionId, 0, true}, .resolver_folder = temp_.path() / "resolver"};
  }

  // SIGTERM; how long the service took to end (it must end within kStopBound).
  milliseconds StopTimed() {
    const auto service = system_->Service();
    const auto stopping = std::chrono::steady_clock::now();
    EXPECT_TRUE(service->RequestStop());
    EXPECT_TRUE(platform::os::WaitOne(service, kStopBound, platform::os::RealClock::Instance()).signalled())
        << "the unit waits 30 s";
    return std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - stopping);
  }

  template <typename Work>
  void InServiceSpace(Work work) {
    system_->RunInServiceSpace(work);
  }

  TempFolder temp_;
  DemoFolders folders_{temp_.path() / "demo", temp_.path() / "opt/veilpath"};
  std::unique_ptr<DemoSystem> system_;
  NotifyRecorder recorder_;
  std::unique_ptr<platform::rpc::Server> listener_;
  std::thread serving_;
};

TEST_F(TunnelHostEndToEnd, AClientConnectsOverTheSocketHearsEveryChangeAndTheTunnelCarriesTraffic) {
  StartService();
  // Ready's notice comes after Ready can be read: what follows it is the connection's.
  const auto ready = NoticesUpTo(L"state 2");
  ASSERT_NE(std::find(ready.begin(), ready.end(), L"state 2"), ready.end());
  Connect();
  const auto connected = NoticesUpTo(L"toaster 1 0");
  std::vector<std::wstring> states;
  std::copy_if(connected.begin(), connected.end(), std::back_inserter(states),
               [](const std::wstring& notice) { return notice.starts_with(L"state "); });
  // The first connection installs the tunnel device.
  EXPECT_EQ(states, (std::vector<std::wstring>{L"state 6", L"state 4", L"state 3"}));
  EXPECT_NE(std::find(connected.begin(), connected.end(), L"toaster 1 0"), connected.end());
  const auto status = Status();
  EXPECT_EQ(ipc::GetText(status.ConnectedAddress), L"10.99.0.1");
  EXPECT_EQ(status.CurrentServer.ServerId, kDemoServerId);
  EXPECT_EQ(ResolvConf(), "# Veilpath name servers for link Veilpath\nnameserver 10.8.0.1\n");
  InServiceSpace([] {
    EXPECT_TRUE(TunnelPassesTraffic());
    ASSERT_TRUE(LinkNamed("Veilpath"));
    EXPECT_TRUE(LinkNamed("Veilpath")->up);
  });

  std::unique_ptr<ipc::ServiceSession> session;
  ASSERT_FALSE(ipc::ServiceSession::Open(folders_.Endpoint(), {}, session));
  EXPECT_EQ(session->DisconnectFromServer().result, 0U);
  const auto disconnected = NoticesUpTo(L"toaster 3 0");
  EXPECT_NE(std::find(disconnected.begin(), disconnected.end(), L"state 2"), disconnected.end());
  EXPECT_TRUE(Becomes(kReady));
  EXPECT_EQ(ResolvConf(), kDemoResolvConf);
  InServiceSpace([] { EXPECT_FALSE(LinkNamed("Veilpath")->up); });
}

TEST_F(TunnelHostEndToEnd, SigtermWhileConnectedEndsTheServiceInTimeWithNameServersAndDeviceRestored) {
  StartService();
  Connect();
  recorder_.Take();
  const auto service = system_->Service();
  const auto started = std::chrono::steady_clock::now();
  ASSERT_TRUE(service->RequestStop());
  ASSERT_TRUE(platform::os::WaitOne(service, kStopBound, platform::os::RealClock::Instance()).signalled());
  EXPECT_LT(std::chrono::steady_clock::now() - started, kStopBound) << "the unit waits 30 s";
  EXPECT_EQ(service->ExitCode(), 0U);
  // It ended its OpenVPN itself: nothing is left in its process group.
  EXPECT_NE(::kill(-static_cast<pid_t>(service->id()), 0), 0);
  EXPECT_EQ(ResolvConf(), kDemoResolvConf);
  InServiceSpace([] {
    const auto link = LinkNamed("Veilpath");
    EXPECT_TRUE(!link || !link->up) << "the device is down";
  });
  const auto notices = recorder_.TakeAtLeast(1, seconds(2));
  EXPECT_NE(std::find(notices.begin(), notices.end(), L"stopping"), notices.end());
}

TEST_F(TunnelHostEndToEnd, SigtermDuringANameLookUpThatNeverEndsStopsTheServiceCleanlyAndInTime) {
  // The back end and the statistics host are names that only a name server
  // could give an address, and the service's one never answers.
  const auto name_server = SilentNameServer();
  system_->WriteDeployment("backend.vpn.test", "stats.vpn.test");
  ASSERT_TRUE(system_->StartService(AskingTheNameServer()));
  // The engine's first pass now waits for the back end's address.
  ASSERT_TRUE(name_server->WaitForQuery("backend.vpn.test", kWaitBound));

  EXPECT_LT(StopTimed(), kStopBound) << "the look-up would end after 75 s";
  EXPECT_EQ(system_->Service()->ExitCode(), 0U);
  EXPECT_EQ(ReadText(folders_.ServiceOutput()).find("threads waiting time-out interval elapsed"), std::string::npos)
      << "the engine's threads ended within the shutdown's bound";
}

// The bound of the engine's stop, which a disconnect and the service's stop
// keep also while something waits on a name server that never answers.
constexpr milliseconds kStopWithinBound{3500};
// How long a status read may take while a download waits on the network.
constexpr milliseconds kStatusReadBound{100};

TEST_F(TunnelHostEndToEnd, AReloadWaitingForTheBackEndsAddressHoldsNeitherAStatusReadNorTheStop) {
  const auto name_server = SilentNameServer();
  system_->WriteDeployment("backend.vpn.test", "stats.vpn.test");
  ASSERT_TRUE(system_->StartService(AskingTheNameServer()));
  // The engine's first pass waits for the back end's address; procedure 5 then
  // asks for it too, in a look-up of its own (from a port of its own).
  ASSERT_TRUE(name_server->WaitForQuery("backend.vpn.test", kWaitBound));
  const std::size_t asked = name_server->Askers("backend.vpn.test");
  std::unique_ptr<ipc::ServiceSession> reloading;
  std::unique_ptr<ipc::ServiceSession> reader;
  ASSERT_FALSE(ipc::ServiceSession::Open(folders_.Endpoint(), {}, reloading));
  ASSERT_FALSE(ipc::ServiceSession::Open(folders_.Endpoint(), {}, reader));
  auto reload = std::async(std::launch::async, [&reloading] { return reloading->ReloadBackendSettings(); });
  ASSERT_TRUE(name_server->WaitForQuery("backend.vpn.test", kWaitBound, asked)) << "the reload asks for the address";

  milliseconds slowest{0};
  for (int read = 0; read < 5; ++read) {
    auto status = ipc::ZeroRecord<ipc::ServiceStatusRecord>();
    const auto started = std::chrono::steady_clock::now();
    EXPECT_TRUE(reader->GetServiceStatus(status).Succeeded());
    slowest = std::max(slowest, std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - started));
  }
  std::cout << "slowest status read during the reload: " << slowest.count() << " ms" << std::endl;
  EXPECT_LT(slowest, kStatusReadBound);
  EXPECT_EQ(reader->DisconnectFromServer().result, 0u) << "answered at once";
  EXPECT_EQ(reload.wait_for(milliseconds(0)), std::future_status::timeout) << "the reload still waits";

  const auto stop = StopTimed();
  std::cout << "SIGTERM to exit during the reload: " << stop.count() << " ms" << std::endl;
  EXPECT_LT(stop, kStopWithinBound);
  EXPECT_EQ(system_->Service()->ExitCode(), 0U);
  ASSERT_EQ(reload.wait_for(seconds(5)), std::future_status::ready) << "the stop ended the reload";
}

TEST_F(TunnelHostEndToEnd, WhileOpenVpnWaitsForTheGatewaysAddressADisconnectAndTheStopKeepTheirBound) {
  const auto name_server = SilentNameServer();
  // The back end is known by /etc/hosts; the gateway only to the silent name server.
  ScriptGatewayBackend(system_->Backend(), system_->Gateway(), {OpenVpnGateway::kPassword}, {.host = "gw7.vpn.test"});
  StartService(AskingTheNameServer());
  std::unique_ptr<ipc::ServiceSession> session;
  ASSERT_FALSE(ipc::ServiceSession::Open(folders_.Endpoint(), {}, session));

  ASSERT_EQ(session->ConnectToServer(kDemoServerId).result, 0U);
  ASSERT_TRUE(name_server->WaitForQuery("gw7.vpn.test", kWaitBound)) << "openvpn asks for the gateway's address";
  recorder_.Take();
  const auto disconnecting = std::chrono::steady_clock::now();
  EXPECT_EQ(session->DisconnectFromServer().result, 0U);
  const auto notices = NoticesUpTo(L"state 2");
  const auto disconnect = std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - disconnecting);
  ASSERT_NE(std::find(notices.begin(), notices.end(), L"state 2"), notices.end());
  std::cout << "Disconnect to Ready while openvpn resolves: " << disconnect.count() << " ms" << std::endl;
  EXPECT_LT(disconnect, kStopWithinBound);
  EXPECT_EQ(Status().Error, 0);

  const std::size_t asked = name_server->Askers("gw7.vpn.test");
  // Ready is told a moment before the connection's slot is free again.
  const auto deadline = std::chrono::steady_clock::now() + seconds(5);
  while (session->ConnectToServer(kDemoServerId).result != 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(milliseconds(20));
  }
  ASSERT_TRUE(name_server->WaitForQuery("gw7.vpn.test", kWaitBound, asked));
  const auto stop = StopTimed();
  std::cout << "SIGTERM to exit while openvpn resolves: " << stop.count() << " ms" << std::endl;
  EXPECT_LT(stop, kStopWithinBound);
  const auto service = system_->Service();
  EXPECT_EQ(service->ExitCode(), 0U);
  EXPECT_NE(::kill(-static_cast<pid_t>(service->id()), 0), 0) << "its openvpn ended with it";
  EXPECT_EQ(ReadText(folders_.ServiceOutput()).find("threads waiting time-out interval elapsed"), std::string::npos);
}

TEST_F(TunnelHostEndToEnd, AServiceKilledWhileConnectedIsStartedAgainAndLeavesNoNameServerOrDevice) {
  StartService();
  Connect();
  system_->KillService();
  // What the killed run left: its name server and its device, up.
  ASSERT_EQ(ResolvConf(), "# Veilpath name servers for link Veilpath\nnameserver 10.8.0.1\n");
  InServiceSpace([] { ASSERT_TRUE(LinkNamed("Veilpath")); });

  StartService();
  EXPECT_EQ(ResolvConf(), kDemoResolvConf);
  InServiceSpace([] { EXPECT_FALSE(LinkNamed("Veilpath")) << "the dead run's device is removed"; });
  EXPECT_NE(ReadText(folders_.ServiceOutput()).find("The previous run ended without stopping"), std::string::npos);
  Connect();
  InServiceSpace([] { EXPECT_TRUE(TunnelPassesTraffic()); });
}

TEST_F(TunnelHostEndToEnd, AUserWithASessionHasTheDesktopEntryMadeAndRemovedInItsOwnDesktop) {
  uid_t user = 61000;
  while (::getpwuid(user) != nullptr) ++user;  // a uid this machine does not know
  const auto home = temp_.path() / "home";
  const auto desktop = home / "Desktop";
  std::filesystem::create_directories(desktop);
  for (const auto& folder : {home, desktop}) ASSERT_EQ(::chown(folder.c_str(), user, user), 0);
  std::filesystem::permissions(temp_.path(), std::filesystem::perms(0755));
  const auto id = std::to_string(user);
  StartService({.session = platform::os::LoginSession{kSessionId, user, true},
                .passwd_lines = {"vp-e2e:x:" + id + ":" + id + "::" + home.string() + ":/usr/sbin/nologin"}});

  const auto shortcut_as_user = [&](bool create) {
    auto spawned = SpawnAsUser(user, user, VEILPATH_SESSION_CALLER,
                               {folders_.Endpoint().string(), "shortcut", create ? "1" : "0"});
    return LineReader(std::move(spawned.output)).Next().value_or("no answer");
  };
  const auto entry = desktop / "Quorv Veilpath.desktop";
  ASSERT_EQ(shortcut_as_user(true), "result 0");
  struct stat info {};
  ASSERT_EQ(::stat(entry.c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, user);
  EXPECT_NE(ReadText(entry).find("Exec=\"" + (folders_.program / "Veilpath").string() + "\""), std::string::npos)
      << ReadText(entry);
  EXPECT_EQ(shortcut_as_user(false), "result 0");
  EXPECT_FALSE(std::filesystem::exists(entry));
}

TEST_F(TunnelHostEndToEnd, ManyLongListAnswersAtOnceLeaveNoMemoryWithTheService) {
  constexpr int kLocations = 4000;  // about 5 MiB an answer
  ScriptedSettings settings;
  for (int id = 0; id <= kLocations; ++id) {
    settings.servers.push_back(
        {.id = id, .location = "City " + std::to_string(id), .host = "gw.vpn.test", .ports = {1194}});
  }
  system_->Backend().Answer(ScriptableBackend::kVeilpathPath, VeilpathAnswer(2, settings));
  StartService();
  std::unique_ptr<ipc::ServiceSession> session;
  ASSERT_FALSE(ipc::ServiceSession::Open(folders_.Endpoint(), {}, session));
  std::int32_t count = 0;
  for (int tries = 0; tries < 200 && count != kLocations + 1; ++tries) {
    ASSERT_TRUE(session->GetServerCount(count).Succeeded());
    std::this_thread::sleep_for(milliseconds(100));
  }
  ASSERT_EQ(count, kLocations + 1);
  const auto service = std::to_string(system_->Service()->id());
  const auto before = ResidentBytes(service);
  ASSERT_TRUE(AskForTheLongestListAtOnce(folders_.Endpoint(), 16, 4));
  EXPECT_LT(ResidentBytes(service), before + (std::size_t{32} << 20)) << "before: " << before;
}

TEST_F(TunnelHostEndToEnd, WhileConnectedNoNameLookUpOrIpv6PacketLeavesOutsideTheTunnel) {
  // A global IPv6 address and route on the outside link: without the
  // tunnel's blocking routes, IPv6 would leave there.
  InServiceSpace([] {
    ProgramOutput("/usr/sbin/ip", {"-6", "addr", "add", "2001:db8:99::2/64", "dev", kClientLink, "nodad"});
    ProgramOutput("/usr/sbin/ip", {"-6", "route", "add", "default", "via", "2001:db8:99::1", "dev", kClientLink});
    // A known router: what leaves is the packet itself, never a neighbour search.
    ProgramOutput("/usr/sbin/ip", {"-6", "neigh", "add", "2001:db8:99::1", "lladdr", "02:00:00:00:00:01", "dev",
                                   kClientLink, "nud", "permanent"});
    // The link's own link-local address, once its duplicate check is over, has its route.
    for (int tries = 0; tries < 100; ++tries) {
      if (ProgramOutput("/usr/sbin/ip", {"-6", "addr", "show", "dev", kClientLink, "tentative"}).empty() &&
          !ProgramOutput("/usr/sbin/ip", {"-6", "addr", "show", "dev", kClientLink, "scope", "link"}).empty()) {
        break;
      }
      std::this_thread::sleep_for(milliseconds(50));
    }
  });
  StartService();
  const auto probe = [this] {
    std::vector<std::string> leaks;
    InServiceSpace([&] {
      const LinkCapture capture(kClientLink);
      for (const auto& server : platform::net::ResolvConfNameServers(ResolvConf())) {
        SendDnsQuery(platform::net::IpAddressText(server), "www.example.com");
      }
      TryIpv6Connect("2001:db8:1::1", 443);
      for (const auto& frame : capture.Collect(milliseconds(500))) {
        if (auto leak = LeakIn(frame); !leak.empty()) leaks.push_back(std::move(leak));
      }
    });
    return leaks;
  };
  std::string resolv_conf_before;
  std::string routes_before;
  InServiceSpace([&] { routes_before = Routes(); });
  resolv_conf_before = ResolvConf();
  // Without the tunnel the capture sees both leave.
  const auto outside = probe();
  EXPECT_TRUE(std::any_of(outside.begin(), outside.end(), [](const auto& leak) { return leak.starts_with("DNS "); }));
  EXPECT_TRUE(std::any_of(outside.begin(), outside.end(), [](const auto& leak) { return leak.starts_with("IPv6 "); }));

  Connect();
  EXPECT_EQ(probe(), std::vector<std::string>{});

  std::unique_ptr<ipc::ServiceSession> session;
  ASSERT_FALSE(ipc::ServiceSession::Open(folders_.Endpoint(), {}, session));
  ASSERT_EQ(session->DisconnectFromServer().result, 0U);
  ASSERT_TRUE(Becomes(kReady));
  EXPECT_EQ(ResolvConf(), resolv_conf_before);
  InServiceSpace([&] { EXPECT_EQ(Routes(), routes_before); });
}

}  // namespace
}  // namespace Veilpath::testing

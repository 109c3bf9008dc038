/*
 * Takes the connection object through whole connections: a test lists servers, puts files in
 * place, requests a connection, lets the fake OpenVPN print lines and then checks state,
 * callbacks, journal and log. The engine works on its own threads, so results are read only after
 * a wait such as StateBecomes, Ended or Eventually. Time moves when a test advances the manual
 * clock, which has to happen after the engine's thread has entered its timed wait. Take empties
 * the journal or the recorder, so each call covers what happened since the one before.
 */
#include "platform/os/named_events.h"
#include "service/engine/core/environment.h"
#include "tests/service/engine/connection/connection_fixture.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <future>

namespace Veilpath::testing {
namespace {

using std::chrono::seconds;

// How OpenVPN's Windows build ends when the IP helper method fails.
constexpr const char* kIpHelperFailure =
    "ERROR: unable to get adapter index for interface {4B3A2C1D-0000-4000-8000-00000000000A} -- I am having trouble "
    "using the Windows 'IP helper API' to automatically set the IP address -- consider using other --ip-win32 "
    "methods (not 'ipapi')";

template <typename Entry>
bool Has(const std::vector<Entry>& entries, const Entry& entry) {
  return std::find(entries.begin(), entries.end(), entry) != entries.end();
}
// For a string literal the template would deduce two different types for Entry and not match, so
// this overload converts first.
bool Has(const std::vector<std::string>& entries, const char* entry) { return Has(entries, std::string(entry)); }

// The command line for server 7 of ListServers. Both its ports become --remote entries in list
// order, {443, true} as tcp and {1194, false} as udp. Only the configuration file differs between
// the two connection methods, so a retry is checked with the same list.
std::vector<std::string> ExpectedArguments(const std::filesystem::path& folder, const std::string& config) {
  const std::string files = folder.string() + "/";
  return {"--config",
          files + config,
          "--remote",
          "de1.vpn.test",
          "443",
          "tcp",
          "--remote",
          "de1.vpn.test",
          "1194",
          "udp",
          "--service",
          "QuorvVpnShutdownEvent",
          "0",
          "--auth-user-pass",
          files + "auth",
          "--ca",
          files + "ca.crt.pem",
          "--cert",
          files + "crt.pem",
          "--key",
          files + "prv.pem",
          "--cipher",
          "AES-256-GCM",
          "--suppress-timestamps",
          "--block-outside-dns"};
}

TEST_F(ConnectionTest, ConnectsAndDisconnectsWithItsCommandLineStatesAndCallbacks) {
  ListServers();
  WriteConnectionFiles();
  ASSERT_TRUE(Connection().BeginConnectToServer(7));
  ASSERT_TRUE(openvpn_.Started(0));
  EXPECT_EQ(openvpn_.Arguments(0), ExpectedArguments(ConnectionFolder(), "client.ipapi.ovpn"));
  // The script records its folder with pwd, which ends the line with a newline; the path is made
  // canonical so that a symbolic link on the way does not make the two differ.
  EXPECT_EQ(openvpn_.Folder(0), std::filesystem::canonical(ProgramFolder() / "OpenVpn").string() + "\n");
  EXPECT_FALSE(Connection().BeginConnectToServer(3)) << "one connection at a time";
  EXPECT_TRUE(Logged(L"multiple connections at the same time"));

  // The first line supplies the address later found in ConnectedAddress; the second one brings the
  // state to Connected.
  openvpn_.Say(0, "[de1] Peer Connection Initiated with [AF_INET]192.0.2.7:443\nInitialization Sequence Completed\n");
  ASSERT_TRUE(StateBecomes(VpnState::StateConnected));
  ServiceStatus status = engine_->GetStatus();
  EXPECT_EQ(status.ConnectedAddress, L"192.0.2.7");
  EXPECT_EQ(status.CurrentServer.Id, 7);
  EXPECT_EQ(status.ConnectKind, VpnConnectKind::ConnectExplicitId);
  EXPECT_EQ(status.ConnectionMethod, VpnConnectionMethod::MethodIpHelperApi);
  EXPECT_TRUE(Logged(L"OVPN: Initialization Sequence Completed"));
  // The order counts: each policy value is saved before it is overwritten, or the original would
  // be lost, and the DNS address is set before it is verified.
  EXPECT_EQ(journal_->Take(),
            (std::vector<std::string>{"driver state", "enable adapter", "plan openvpn start", "save policy 0",
                                      "set policy 0=2", "save policy 1", "set policy 1=2", "set dns 10.8.0.1",
                                      "verify dns 10.8.0.1", "block ipv6"}));
  std::int64_t connected_time = 0;
  // The stored time may appear a little after the state does, so it is waited for.
  EXPECT_TRUE(Eventually([&] {
    host_->GetInt64Setting(SettingId::ConnectedTime, connected_time);
    return connected_time == status.StatusTimeStamp;
  }));

  EXPECT_TRUE(Connection().BeginDisconnectFromServer());
  ASSERT_TRUE(Ended());
  status = engine_->GetStatus();
  EXPECT_EQ(status.State, VpnState::StateReady);
  EXPECT_EQ(status.Error, VpnError::ErrorNone);
  EXPECT_EQ(status.CurrentServer.Id, -1);
  EXPECT_EQ(status.ConnectKind, VpnConnectKind::ConnectNone);
  EXPECT_FALSE(Connection().OpenVpnProcess());
  // The policy values go back to what they were (saved states 2 and 1).
  EXPECT_EQ(journal_->Take(), (std::vector<std::string>{"disable adapters", "set policy 0=2", "set policy 1=1"}));
  // In these entries "state" carries the state number and "status" the state and the error: 4 is
  // connecting, 3 connected, 5 disconnecting and 2 ready. A clean connection therefore runs 4, 3,
  // 5, 2 with error 0 throughout.
  EXPECT_EQ(recorder_.TakeUpTo("toaster 3 "),
            (std::vector<std::string>{"state 4", "status 4/0", "status 4/0", "status 4/0", "state 3", "status 3/0",
                                      "toaster 1 ", "state 5", "status 5/0", "state 2", "status 2/0", "toaster 3 "}));
}

TEST_F(ConnectionTest, ThePlannedProgramStartsInTheLaunchersPlace) {
  ListServers();
  WriteConnectionFiles();
  const TempFolder other;
  // A second fake with a work folder of its own, so its runs are counted apart from those of the
  // launcher.
  FakeOpenVpn planned(other.path() / "openvpn", other.path());
  std::mutex given_mutex;
  std::vector<std::string> given;  // guarded by given_mutex: written on the connection thread
  // The function runs on the connection thread and refers to locals of this test.
  recorded_->plan_start = [&](const std::filesystem::path& launcher, const std::vector<std::string>& arguments) {
    EXPECT_EQ(launcher, ProgramFolder() / "OpenVpn/openvpn");
    {
      const std::lock_guard lock(given_mutex);
      given = arguments;
    }
    auto planned_arguments = arguments;
    planned_arguments.insert(planned_arguments.end(), {"--dev", "vptun9"});
    return platform::tools::OpenVpnStart{other.path() / "openvpn", planned_arguments};
  };
  ASSERT_TRUE(Connection().BeginConnectToServer(7));
  ASSERT_TRUE(planned.Started(0));
  std::vector<std::string> expected;
  {
    // Started(0) shows that the plan was made, but the vector is still read under its mutex, as it
    // was written on another thread.
    const std::lock_guard lock(given_mutex);
    expected = given;
  }
  EXPECT_EQ(expected, ExpectedArguments(ConnectionFolder(), "client.ipapi.ovpn")) << "the engine's command line";
  expected.insert(expected.end(), {"--dev", "vptun9"});
  EXPECT_EQ(planned.Arguments(0), expected);
  // The working folder stays the launcher's, although the planned program lies elsewhere.
  EXPECT_EQ(planned.Folder(0), std::filesystem::canonical(ProgramFolder() / "OpenVpn").string() + "\n");
  EXPECT_EQ(openvpn_.Runs(), 0) << "no launcher in between";

  // The planned process is the one the engine follows and stops.
  planned.Say(0, "Initialization Sequence Completed\n");
  ASSERT_TRUE(StateBecomes(VpnState::StateConnected));
  // Keeps the process object, so that its exit code can still be read after the connection has
  // dropped its own reference.
  const auto process = Connection().OpenVpnProcess();
  ASSERT_NE(process, nullptr);
  EXPECT_TRUE(Connection().BeginDisconnectFromServer());
  ASSERT_TRUE(Ended());
  EXPECT_TRUE(process->ExitCode().has_value());
  // The recorded steps outlive this test body, so the function that refers to its locals has to go
  // first.
  recorded_->plan_start = nullptr;
}

TEST_F(ConnectionTest, TheConnectRequestPicksItsServerAndRecordsHowItWasChosen) {
  const std::int64_t later = engine_->Now() + 600;
  const std::int64_t earlier = engine_->Now() - 1;
  // Id 0 asks for the optimal location, whose host name decides. The fixture's gateway name, or an
  // entry whose expiry has passed, leaves the choice to the back end; a listed host that has not
  // expired, such as de1, is taken directly; the unlisted nl1 is refused. Any other id has to be
  // in the list, so 7 is found and 99 is not.
  const struct {
    std::wstring optimal_host;
    std::int64_t expiry;
    std::int32_t id;
    bool started;
    VpnConnectKind kind;
    std::wstring log;
  } cases[] = {
      {L"gw.vpn.test", 0, 0, true, VpnConnectKind::ConnectBackendChoice, L"Optimal"},
      {L"de1.vpn.test", later, 0, true, VpnConnectKind::ConnectOptimalEntry, L"Optimal -> de1"},
      {L"de1.vpn.test", earlier, 0, true, VpnConnectKind::ConnectBackendChoice, L"Optimal"},
      {L"nl1.vpn.test", later, 0, false, VpnConnectKind::ConnectNone, L"server wasn't found in server list"},
      {L"gw.vpn.test", 0, 7, true, VpnConnectKind::ConnectExplicitId, L"de1"},
      {L"gw.vpn.test", 0, 99, false, VpnConnectKind::ConnectNone, L"server wasn't found in server list"},
  };
  for (const auto& c : cases) {
    ListServers(c.optimal_host, c.expiry);
    // In StateError the attempt ends at once: only the choice is looked at.
    Prepare(VpnState::StateError);
    // Clears the kind left by the round before, so that a refused request shows ConnectNone and
    // not an older choice.
    engine_->ChangeStatus(
        [](ServiceStatus& s) {
          s.ConnectKind = VpnConnectKind::ConnectNone;
          return false;
        },
        false);
    EXPECT_EQ(Connection().BeginConnectToServer(c.id), c.started) << to_narrow(c.optimal_host) << " " << c.id;
    EXPECT_EQ(engine_->GetStatus().ConnectKind, c.kind) << to_narrow(c.optimal_host) << " " << c.id;
    EXPECT_EQ(LogBodies().back(), c.log);
    ASSERT_TRUE(Ended());
    // A refused request leaves ErrorUnknownServer in the status; a started one ends without an
    // error.
    EXPECT_EQ(engine_->GetStatus().Error, c.started ? VpnError::ErrorNone : VpnError::ErrorUnknownServer);
    Prepare(VpnState::StateError);
  }
  EXPECT_EQ(openvpn_.Runs(), 0) << "no attempt ran in StateError";

  engine_->SetServerList({});
  EXPECT_FALSE(Connection().BeginConnectToServer(0));
  EXPECT_TRUE(Logged(L"list of servers is empty"));

  // Back in StateReady a connect works again.
  ListServers();
  WriteConnectionFiles();
  Prepare(VpnState::StateReady);
  ASSERT_TRUE(Connection().BeginConnectToServer(3));
  ASSERT_TRUE(openvpn_.Started(0));
  EXPECT_TRUE(Connection().BeginDisconnectFromServer());
  EXPECT_TRUE(Ended());
}

TEST_F(ConnectionTest, MissingFilesAreDownloadedAndFailuresEndTheAttemptWithTheirError) {
  ListServers();
  // Configuration present, credentials missing: only getConfig.
  ASSERT_EQ(createOpenVpnConfigFile("client\n", VpnConnectionMethod::MethodIpHelperApi), 0u);
  ASSERT_EQ(createOpenVpnConfigFile("client\n", VpnConnectionMethod::MethodDynamic), 0u);
  // A folder where the private key belongs: the credentials cannot be written.
  std::filesystem::create_directories(ConnectionFolder() / "prv.pem" / "keep");
  ASSERT_TRUE(Connection().BeginConnectToServer(7));
  ASSERT_TRUE(Ended());
  EXPECT_EQ(engine_->GetStatus().State, VpnState::StateReady);
  EXPECT_FALSE(Has(journal_->Take(), "getSettings"));
  // The error shows up while the state is still connecting (4/25) and stays through disconnecting
  // (5/25); only the return to ready clears it (2/0).
  EXPECT_EQ(recorder_.Take(), (std::vector<std::string>{"state 4", "status 4/0", "status 4/25", "error 25 refresh=0",
                                                        "state 5", "status 5/25", "state 2", "status 2/0"}));

  // Nothing there: both downloads, then OpenVPN runs.
  std::filesystem::remove_all(ConnectionFolder());
  // Removing the folder also took away the obstacle at prv.pem, so this time the credentials can
  // be written.
  ASSERT_TRUE(Connection().BeginConnectToServer(7));
  ASSERT_TRUE(openvpn_.Started(0));
  const auto journal = journal_->Take();
  EXPECT_TRUE(Has(journal, "getSettings") && Has(journal, "getConfig"));
  EXPECT_EQ(Veilpath::testing::ReadText(ConnectionFolder() / "client.ipapi.ovpn"), Backend().ipapi_config);
  EXPECT_TRUE(Connection().BeginDisconnectFromServer());
  ASSERT_TRUE(Ended());
  // Drops the callbacks of the connection that worked, since the next comparison is for the whole
  // list.
  recorder_.Take();

  // A driver that cannot be installed leaves StateError.
  recorded_->driver_installed = false;
  // Both flags are needed: the missing driver leads to an installation, and that installation then
  // fails.
  recorded_->install_succeeds = false;
  ASSERT_TRUE(Connection().BeginConnectToServer(7));
  ASSERT_TRUE(Ended());
  EXPECT_EQ(engine_->GetStatus().State, VpnState::StateError);
  EXPECT_EQ(engine_->GetStatus().Error, VpnError::ErrorDriverInstallFailed);
  // The attempt goes from installing the driver (6) straight to the error state (1). It passes
  // neither connecting nor ready, and error 5 remains in the status.
  EXPECT_EQ(recorder_.Take(), (std::vector<std::string>{"state 6", "status 6/0", "status 6/5", "error 5 refresh=0",
                                                        "state 1", "status 1/5", "status 1/5"}))
      << "the clean-up in StateError keeps the state and the error";
  // The one run belongs to the download case; neither failure got as far as starting OpenVPN.
  EXPECT_EQ(openvpn_.Runs(), 1);
}

TEST_F(ConnectionTest, ADisconnectBeforeOpenVpnRunsStopsTheAttempt) {
  ListServers();
  WriteConnectionFiles();
  // Where the attempt waits when the disconnect comes. The driver check runs
  // before the attempt leaves StateReady; the driver is missing there, and
  // nothing may install it once the user said no.
  const struct {
    std::string step;
    VpnState state;
  } cases[] = {
      {"driver state", VpnState::StateReady},
      {"install driver", VpnState::StateInstallingDriver},
      {"getConfig", VpnState::StateConnecting},
  };
  for (const auto& c : cases) {
    // Without the auth file the credentials are incomplete, so an attempt that gets that far has
    // to call getConfig.
    std::filesystem::remove(ConnectionFolder() / "auth");
    // A promise can be fulfilled once, so each round makes a new pair. They are shared because the
    // hooks keep copies and run on the engine's threads.
    auto reached = std::make_shared<std::promise<void>>();
    auto go = std::make_shared<std::promise<void>>();
    const auto hold = [reached, released = go->get_future().share(), step = c.step](const std::string& here) {
      // The same function sits in all three hooks; only the step of this round stops and waits,
      // the others pass through.
      if (here != step) return;
      reached->set_value();
      released.wait();
    };
    // The driver counts as installed only in the getConfig round; in the other two it is missing,
    // so going on would mean installing it.
    recorded_->driver_installed = c.step != "driver state" && c.step != "install driver";
    recorded_->during_driver_check = [hold] { hold("driver state"); };
    recorded_->during_install = [hold] { hold("install driver"); };
    Backend().during_get_config = [hold] { hold("getConfig"); };
    journal_->Take();
    recorder_.Take();

    ASSERT_TRUE(Connection().BeginConnectToServer(7));
    // The wait has a limit, so a step that is not reached fails the test and does not hang it.
    ASSERT_EQ(reached->get_future().wait_for(seconds(10)), std::future_status::ready) << c.step;
    EXPECT_EQ(engine_->State(), c.state) << c.step;
    // There is no OpenVPN to tell yet; the attempt itself hears it.
    Connection().BeginDisconnectFromServer();
    // The step is let go only after the disconnect request, so the attempt finds the request
    // waiting when the step returns.
    go->set_value();
    ASSERT_TRUE(Ended()) << c.step;
    EXPECT_EQ(engine_->GetStatus().State, VpnState::StateReady) << c.step;
    EXPECT_EQ(engine_->GetStatus().Error, VpnError::ErrorNone) << c.step;
    EXPECT_EQ(openvpn_.Runs(), 0) << c.step;
    EXPECT_TRUE(Logged(L"connection attempt stopped by a disconnect request: 900021")) << c.step;
    const auto journal = journal_->Take();
    // The journal shows how far the attempt got. Held in "install driver", for example, it must
    // contain that step but not "getConfig", which would come later.
    EXPECT_EQ(Has(journal, "install driver"), c.step == "install driver") << c.step;
    EXPECT_EQ(Has(journal, "getConfig"), c.step == "getConfig") << c.step;
    if (c.step == "driver state") {
      EXPECT_TRUE(recorder_.Take().empty()) << "the attempt never left StateReady";
    }
  }
  recorded_->during_driver_check = nullptr;
  recorded_->during_install = nullptr;
  Backend().during_get_config = nullptr;
}

TEST_F(ConnectionTest, AnOpenVpnThatEndsDuringTheDnsSetUpIsNeverReportedConnected) {
  ListServers();
  WriteConnectionFiles();
  // OpenVPN will end without a request, and this is the answer the back end then gives for the
  // reason; it is reported as error 7.
  Backend().ScriptStatus({ResultCode::kConnectionFailed});
  // The hook sits between the line that announces the tunnel and the report of the connected
  // state. It ends OpenVPN there and waits for the exit code, so the order of events is the same
  // in each run.
  recorded_->during_set_dns = [this] {
    openvpn_.End(0);
    const auto process = Connection().OpenVpnProcess();
    ASSERT_NE(process, nullptr);
    EXPECT_TRUE(Eventually([&] { return process->ExitCode().has_value(); }));
  };
  ASSERT_TRUE(Connection().BeginConnectToServer(7));
  ASSERT_TRUE(openvpn_.Started(0));
  openvpn_.Say(0, "Initialization Sequence Completed\n");
  ASSERT_TRUE(Ended());
  // Cleared once the connection has ended, as the hook would act on run 0 again in a later
  // connection.
  recorded_->during_set_dns = nullptr;
  const auto reported = recorder_.Take();
  EXPECT_FALSE(Has(reported, "state 3"));
  EXPECT_FALSE(Has(reported, "toaster 1 "));
  EXPECT_TRUE(Has(reported, "error 7 refresh=0")) << "it ended by itself";
  EXPECT_EQ(engine_->GetStatus().State, VpnState::StateReady);
  EXPECT_TRUE(Logged(L"OpenVPN ended before the tunnel was reported up"));
}

TEST_F(ConnectionTest, MaxConnectionTimeoutEndsAConnectionThatDoesNotComeUp) {
  ListServers();
  WriteConnectionFiles();
  // A setting of 0 means the default of 60 seconds; 90 is taken as it stands.
  const struct {
    std::int32_t setting;
    seconds wait;
  } cases[] = {{0, seconds(60)}, {90, seconds(90)}};
  int run = 0;
  for (const auto& c : cases) {
    host_->SetIntSetting(SettingId::MaxConnectionTimeout, c.setting);
    // Forgets the waits of the round before, since the check below expects exactly one entry.
    clock_->ClearTimedWaits();
    ASSERT_TRUE(Connection().BeginConnectToServer(7));
    ASSERT_TRUE(openvpn_.Started(run++));
    // The clock may move only once the control thread is waiting. Advanced earlier, the time would
    // pass before the wait began, and the timeout would not come.
    ASSERT_TRUE(Blocked(1));
    EXPECT_EQ(clock_->TimedWaits(), std::vector<platform::os::Milliseconds>{c.wait});
    clock_->Advance(c.wait);
    ASSERT_TRUE(Ended());
    EXPECT_EQ(engine_->GetStatus().State, VpnState::StateReady);
    // Error 26 is the one reported when the connection time runs out.
    EXPECT_TRUE(Has(recorder_.Take(), "error 26 refresh=0"));
  }
}

TEST_F(ConnectionTest, ANameFailureWithinFiveSecondsOfTheTimeoutIsKept) {
  ListServers();
  WriteConnectionFiles();
  // With a limit of 60 seconds, a failure at 57 lies 3 seconds before the end and keeps its own
  // error 3. One at 50 lies 10 seconds before it and gives way to the timeout's error 26.
  const struct {
    seconds line_at;
    std::string error;
  } cases[] = {{seconds(57), "error 3 refresh=0"}, {seconds(50), "error 26 refresh=0"}};
  int run = 0;
  for (const auto& c : cases) {
    ASSERT_TRUE(Connection().BeginConnectToServer(7));
    ASSERT_TRUE(openvpn_.Started(run));
    ASSERT_TRUE(Blocked(1));
    clock_->Advance(c.line_at);
    openvpn_.Say(run++, "RESOLVE: Cannot resolve host address: de1.vpn.test:443 (errCode: 11004)\n");
    // The reader thread has to record the failure before the clock moves on; otherwise the timeout
    // could be handled first and find no name failure.
    ASSERT_TRUE(Eventually([&] { return Connection().FailureCode() == 900012u; }));
    // Advances by what is left of the 60 seconds: 3 in the first round, 10 in the second.
    clock_->Advance(seconds(60) - c.line_at);
    ASSERT_TRUE(Ended());
    EXPECT_TRUE(Has(recorder_.Take(), c.error)) << c.line_at.count();
  }
}

TEST_F(ConnectionTest, OpenVpnEndingByItselfAsksTheBackendWhy) {
  ListServers();
  WriteConnectionFiles();
  Backend().ScriptStatus({ResultCode::kConnectionFailed});
  ASSERT_TRUE(Connection().BeginConnectToServer(7));
  ASSERT_TRUE(openvpn_.Started(0));
  // The line names no cause, so the outcome cannot be read from the output and the back end has to
  // be asked.
  openvpn_.Say(0, "some line\n");
  openvpn_.End(0);
  ASSERT_TRUE(Ended());
  // The number is the kind of request: 1 asks why a connection ended, while 2 asks for the chosen
  // gateway in a later test.
  EXPECT_TRUE(Has(journal_->Take(), "getStatus 1"));
  const auto reported = recorder_.Take();
  EXPECT_TRUE(Has(reported, "error 7 refresh=0"));
  EXPECT_FALSE(Has(reported, "toaster 3 ")) << "only a clean end raises the disconnected toaster";
  EXPECT_EQ(engine_->GetStatus().State, VpnState::StateReady);
}

TEST_F(ConnectionTest, RefusedCredentialsAreFetchedAgainByTheNextConnection) {
  ListServers();
  WriteConnectionFiles();
  ASSERT_TRUE(Connection().BeginConnectToServer(7));
  ASSERT_TRUE(openvpn_.Started(0));
  // OpenVPN ends right after the line: the line still decides the outcome.
  openvpn_.Say(0, "AUTH: Received control message: AUTH_FAILED\n");
  openvpn_.End(0);
  ASSERT_TRUE(Ended());
  EXPECT_EQ(engine_->GetStatus().State, VpnState::StateReady);
  EXPECT_TRUE(Has(recorder_.Take(), "error 11 refresh=0"));
  // Refused credentials are removed, not kept for another try. The recorded step also does the
  // real removal, so the auth file is gone and the next connection has to call getConfig.
  EXPECT_TRUE(Has(journal_->Take(), "remove credentials"));
  EXPECT_FALSE(std::filesystem::exists(ConnectionFolder() / "auth"));

  ASSERT_TRUE(Connection().BeginConnectToServer(7));
  ASSERT_TRUE(openvpn_.Started(1));
  EXPECT_TRUE(Has(journal_->Take(), "getConfig"));
  EXPECT_TRUE(Connection().BeginDisconnectFromServer());
  EXPECT_TRUE(Ended());
}

TEST_F(ConnectionTest, AFailedMethodRetriesTheSameServerWithTheDynamicConfiguration) {
  ListServers();
  WriteConnectionFiles();
  // The user chose server 7; the preferred server is another one.
  host_->SetIntSetting(SettingId::PreferredServer, 3);
  // Two ways for the first method to fail: OpenVPN itself reports the IP helper error, or the
  // tunnel comes up but the DNS address does not pass its check.
  const struct {
    bool dns_verified;
    std::string output;
    std::wstring error;
  } cases[] = {
      {true, std::string(kIpHelperFailure) + "\n", L"ErrorIpApiConnectionMethodFailed"},
      {false, "Initialization Sequence Completed\n", L"ErrorDnsNotSetCorrectly"},
  };
  int run = 0;
  for (const auto& c : cases) {
    recorder_.Take();
    recorded_->dns_verified = c.dns_verified;
    ASSERT_TRUE(Connection().BeginConnectToServer(7));
    ASSERT_TRUE(openvpn_.Started(run));
    openvpn_.Say(run++, c.output);
    // The counter has moved on, so this waits for the second process of the round. The rounds use
    // runs 0 and 1, then 2 and 3, which takes up all four runs the fake prepares.
    ASSERT_TRUE(openvpn_.Started(run));
    // The same server and arguments as before; a retry that went to the preferred server 3 would
    // show another host here.
    EXPECT_EQ(openvpn_.Arguments(run), ExpectedArguments(ConnectionFolder(), "client.dynamic.ovpn"));
    EXPECT_TRUE(Logged(c.error));
    const auto reported = recorder_.Take();
    EXPECT_FALSE(Has(reported, "error 27 refresh=0") || Has(reported, "error 28 refresh=0")) << "logged only";
    EXPECT_FALSE(Has(reported, "state 2")) << "the state is kept for the retry";
    // A retry with the dynamic method leaves mark 1; the reconnect after an inactivity timeout
    // leaves 2.
    EXPECT_EQ(Connection().AutoConnectMark(), 1u);

    // Drops the entries of the first attempt, which may have set the DNS address itself, so that
    // the check below sees the dynamic run alone.
    journal_->Take();
    openvpn_.Say(run, "Initialization Sequence Completed\n");
    ASSERT_TRUE(StateBecomes(VpnState::StateConnected));
    const ServiceStatus status = engine_->GetStatus();
    EXPECT_EQ(status.ConnectionMethod, VpnConnectionMethod::MethodDynamic);
    EXPECT_EQ(status.CurrentServer.Id, 7);
    EXPECT_EQ(status.ConnectKind, VpnConnectKind::ConnectExplicitId);
    EXPECT_FALSE(Has(journal_->Take(), "set dns 10.8.0.1")) << "the dynamic method sets no DNS itself";
    EXPECT_TRUE(Connection().BeginDisconnectFromServer());
    ASSERT_TRUE(Ended());
    ++run;
  }
}

TEST_F(ConnectionTest, ARetryThatCannotStartEndsTheConnection) {
  ListServers();
  WriteConnectionFiles();
  // Dynamic configurations the engine did not write: one would run a program
  // as root, the other is not in the engine's own form.
  const struct {
    const char* text;
    const wchar_t* refusal;
  } cases[] = {
      {"client\nup /bin/sh\n",
       L"OpenVPN configuration client.dynamic.ovpn refused, line 2: \"up\" is not an allowed directive: 13"},
      {"client\n# by hand\n", L"OpenVPN configuration client.dynamic.ovpn refused, the engine did not write it: 13"},
  };
  int run = 0;
  for (const auto& c : cases) {
    // Only the dynamic file is replaced. The first attempt uses the other configuration and starts
    // normally, so the refusal comes at the retry.
    Veilpath::testing::WriteText(ConnectionFolder() / "client.dynamic.ovpn", c.text);
    ASSERT_TRUE(Connection().BeginConnectToServer(7));
    ASSERT_TRUE(openvpn_.Started(run));
    openvpn_.Say(run++, std::string(kIpHelperFailure) + "\n");
    ASSERT_TRUE(Ended());
    EXPECT_EQ(engine_->GetStatus().State, VpnState::StateReady);
    // The wish to retry must be gone after the refusal, or it would carry over into a later
    // connection.
    EXPECT_FALSE(Connection().RetryWithDynamicMethod());
    // Exactly one process for each round: after the first round both numbers are 1, after the
    // second both are 2.
    EXPECT_EQ(openvpn_.Runs(), run);
    EXPECT_TRUE(Logged(c.refusal));
    EXPECT_TRUE(Has(recorder_.Take(), "error 13 refresh=0"));
  }
}

TEST_F(ConnectionTest, AnInactivityTimeoutReconnects) {
  ListServers();
  WriteConnectionFiles();
  host_->SetIntSetting(SettingId::PreferredServer, 7);
  ASSERT_TRUE(Connection().BeginConnectToServer(7));
  ASSERT_TRUE(openvpn_.Started(0));
  openvpn_.Say(0, "Initialization Sequence Completed\n");
  ASSERT_TRUE(StateBecomes(VpnState::StateConnected));
  // Takes the callbacks of the first connection up to its last one, so that the list further down
  // begins with the reconnect.
  recorder_.TakeUpTo("toaster 1 ");
  // Removes the first attempt's 60 second wait; an entry of that length found later can then only
  // come from the reconnect.
  clock_->ClearTimedWaits();

  openvpn_.Say(0, "[de1] Inactivity timeout (--ping-restart), restarting\n");
  ASSERT_TRUE(StateBecomes(VpnState::StateConnecting));
  // The first control thread may still count as blocked until it has seen
  // the tunnel come up: wait for the new thread's wait itself.
  EXPECT_TRUE(Eventually([&] { return clock_->TimedWaits() == std::vector<platform::os::Milliseconds>{seconds(60)}; }))
      << "the maximum connection time runs again";
  // Mark 2 tells this reconnect apart from a retry with the other method, which leaves 1.
  EXPECT_EQ(Connection().AutoConnectMark(), 2u);
  openvpn_.Say(0, "Initialization Sequence Completed\n");
  ASSERT_TRUE(StateBecomes(VpnState::StateConnected));
  EXPECT_EQ(engine_->GetStatus().CurrentServer.Id, 7);
  // The state goes from connected back to connecting (4) without passing disconnecting (5) or
  // ready (2). Toaster 25 appears where a clean end would raise toaster 3.
  EXPECT_EQ(recorder_.TakeUpTo("toaster 1 "),
            (std::vector<std::string>{"state 4", "status 4/0", "status 4/0", "toaster 25 ", "state 3", "status 3/0",
                                      "toaster 1 "}));
  EXPECT_TRUE(Connection().BeginDisconnectFromServer());
  EXPECT_TRUE(Ended());
}

TEST_F(ConnectionTest, TheBackendTellsWhichGatewayItChoseInThreeTries) {
  ListServers();
  WriteConnectionFiles();
  // Two answers that cannot be parsed and then a good one, so exactly three requests are needed.
  Backend().ScriptStatus({ResultCode::kAnswerNotParsable, ResultCode::kAnswerNotParsable, ResultCode::kSuccess});
  // Id 0 with the gateway's own host name leaves the choice to the back end, which is why the
  // engine has to ask afterwards where it is connected.
  ASSERT_TRUE(Connection().BeginConnectToServer(0));
  ASSERT_TRUE(openvpn_.Started(0));
  openvpn_.Say(0, "Initialization Sequence Completed\n");
  ASSERT_TRUE(StateBecomes(VpnState::StateConnected));
  for (std::ptrdiff_t retry = 1; retry <= 2; ++retry) {
    // Waits until the retry's own 5 second wait is on record before moving the clock. Only waits
    // of that length are counted, because the list also holds others, such as the maximum
    // connection time.
    ASSERT_TRUE(Eventually([&] {
      const auto waits = clock_->TimedWaits();
      return std::count(waits.begin(), waits.end(), platform::os::Milliseconds(seconds(5))) == retry;
    }));
    clock_->Advance(seconds(5));
  }
  // The count of requests is final only when the thread that makes them has ended.
  ASSERT_TRUE(Eventually([&] { return Connection().InfoThread() && Connection().InfoThread()->ExitCode(); }));
  const auto journal = journal_->Take();
  EXPECT_EQ(std::count(journal.begin(), journal.end(), "getStatus 2"), 3);
  EXPECT_TRUE(Logged(L"Attempting to retrieve connection info"));
  EXPECT_TRUE(Connection().BeginDisconnectFromServer());
  EXPECT_TRUE(Ended());
}

TEST_F(ConnectionTest, AnOpenVpnOfAnEarlierRunGetsFiveSecondsTwice) {
  ListServers();
  WriteConnectionFiles();
  // Someone still holds the event: an OpenVPN left from an earlier run.
  const auto earlier =
      platform::os::CreateNamedEvent(L"QuorvVpnShutdownEvent", platform::os::ResetMode::kManual, false);
  ASSERT_TRUE(Connection().BeginConnectToServer(7));
  // The event stays held for the whole test, so both waits of 5 seconds run out. After these 10
  // seconds OpenVPN is started all the same.
  for (int sleep = 0; sleep < 2; ++sleep) {
    ASSERT_TRUE(Blocked(1));
    EXPECT_EQ(clock_->TimedWaits().back(), seconds(5));
    // A timeout of zero only looks at the event, and as it is a manual-reset event, looking does
    // not use up the signal.
    EXPECT_TRUE(platform::os::WaitOne(earlier.event, platform::os::Milliseconds(0), *clock_).signalled())
        << "told to end";
    clock_->Advance(seconds(5));
    if (sleep == 0) {
      // Waits for the step that follows the first sleep, so that the second turn looks at the
      // second sleep and not at the first one again.
      EXPECT_TRUE(Eventually([&] { return Has(journal_->Take(), "disable adapters"); }));
    }
  }
  ASSERT_TRUE(openvpn_.Started(0));
  EXPECT_TRUE(Connection().BeginDisconnectFromServer());
  EXPECT_TRUE(Ended());
}

TEST_F(ConnectionTest, AConnectWhileTheServiceStopsStartsNothing) {
  ListServers();
  WriteConnectionFiles();
  // A late request after the shutdown closed the service's event.
  const auto shutdown = engine_->Events().ServiceShutdownEvent();
  engine_->Events().CloseServiceShutdownEvent();
  // The request itself is still accepted. The attempt finds the event closed on its own thread and
  // ends in ready, without an error state and without a process.
  ASSERT_TRUE(Connection().BeginConnectToServer(7));
  EXPECT_TRUE(Ended());
  EXPECT_EQ(openvpn_.Runs(), 0);
  EXPECT_EQ(engine_->GetStatus().State, VpnState::StateReady);
  shutdown->Set();  // the engine's other threads end
  // With the pointer empty, TearDown does not call Shutdown on an engine whose event is already
  // closed.
  engine_.reset();
}

TEST_F(ConnectionTest, TheLastReferenceToTheEngineMayGoOnTheReaderThread) {
  ListServers();
  WriteConnectionFiles();
  ASSERT_TRUE(Connection().BeginConnectToServer(7));
  ASSERT_TRUE(openvpn_.Started(0));
  // A weak pointer shows when the engine is gone without keeping it alive.
  const std::weak_ptr<VeilpathEngine> weak = engine_;
  // Fetched before the reset, since afterwards the test has no engine left to ask for it.
  const auto shutdown = engine_->Events().ServiceShutdownEvent();
  engine_.reset();
  // The reader ends the connection and lets the engine go on its own thread;
  // the OpenVPN that was not told to end is told then, and ends.
  shutdown->Set();
  EXPECT_TRUE(Eventually([&] { return weak.expired(); }));
}

// An OpenVPN inside a name look-up that never ends hears no signal: asked to
// end, it gets its grace and is then killed, so that a disconnect reaches
// Ready, and a shutdown ends, without waiting for the look-up.
TEST_F(ConnectionTest, AnOpenVpnThatDoesNotEndWhenAskedIsKilledAfterItsGrace) {
  ListServers();
  WriteConnectionFiles();
  const auto hanging = work_.path() / "hanging-openvpn";
  const auto ignoring = work_.path() / "hanging-openvpn.ignores-sigterm";
  // An ignored signal stays ignored across exec, so sleep does not react to SIGTERM either. The
  // marker file is created after the trap, so once it exists the signal can no longer end the
  // process.
  SetupTest::WriteScript(hanging, "#!/bin/sh\ntrap '' TERM\n: > \"$0.ignores-sigterm\"\nexec sleep 600\n");
  StartInstead(hanging);
  const platform::os::Milliseconds grace = OpenVpnStackProvider::kEndGrace;
  // Shutdown has to be the second round, because ExpectEndedInReady lets the engine go after it.
  for (const bool shutdown : {false, true}) {
    SCOPED_TRACE(shutdown ? "shutdown" : "disconnect");
    std::filesystem::remove(ignoring);
    const auto earlier_reader = Connection().ReaderThread();
    ASSERT_TRUE(Connection().BeginConnectToServer(7));
    // The marker shows that the signal is ignored by now. The reader must also be a new one, as
    // the thread object of the round before may still be there.
    ASSERT_TRUE(Eventually([&] {
      const auto reader = Connection().ReaderThread();
      return std::filesystem::exists(ignoring) && reader && reader != earlier_reader;
    }));
    // Held here because the connection lets go of its own reference when it ends, while the exit
    // code is checked after that.
    const auto process = Connection().OpenVpnProcess();
    clock_->ClearTimedWaits();
    auto shut_down = AskToEnd(shutdown);
    // The grace has to be running before the clock moves; advancing first would not shorten it.
    ASSERT_TRUE(Eventually([&] { return Has(clock_->TimedWaits(), grace); }));
    EXPECT_FALSE(process->ExitCode()) << "it ignores SIGTERM";
    EXPECT_NE(engine_->GetStatus().State, VpnState::StateReady);
    clock_->Advance(grace);
    ASSERT_TRUE(Eventually([&] { return process->ExitCode().has_value(); }));
    // A process ended by a signal reports 128 plus the signal's number, here 128 + 9 = 137.
    EXPECT_EQ(*process->ExitCode(), 128u + SIGKILL);
    EXPECT_TRUE(Logged(L"OpenVPN has not ended within its grace: it is killed"));
    ExpectEndedInReady(std::move(shut_down));
  }
  recorded_->plan_start = nullptr;
}

// Once the tunnel is up OpenVPN, told to end, may first tell the gateway it
// leaves (explicit-exit-notify, at most kMaxExitNotifySeconds) and then
// restores the routes it changed: it gets the longer grace and ends by itself.
TEST_F(ConnectionTest, AConnectedOpenVpnThatTakesItsTimeToEndIsNotKilled) {
  ListServers();
  WriteConnectionFiles();
  const auto notifying = work_.path() / "notifying-openvpn";
  // Both names are the script's path with a suffix, because the script builds them from $0.
  const auto told = work_.path() / "notifying-openvpn.told";
  const auto release = work_.path() / "notifying-openvpn.release";
  ASSERT_EQ(::mkfifo(release.c_str(), 0600), 0);
  // On SIGTERM it ends once the test lets it (its reading end open before it
  // says it was told), with its own exit status. Its child is known before it
  // says the tunnel is up: a kill without one would complain on the output
  // the engine has closed by then, and die of SIGPIPE.
  SetupTest::WriteScript(notifying,
                         "#!/bin/sh\n"
                         "trap 'exec 3<>\"$0.release\"; : > \"$0.told\"; read line <&3; kill $child; exit 0' TERM\n"
                         "sleep 600 & child=$!\necho 'Initialization Sequence Completed'\nwait $child\n");
  StartInstead(notifying);
  for (const bool shutdown : {false, true}) {
    SCOPED_TRACE(shutdown ? "shutdown" : "disconnect");
    // A marker left by the first round would make the second one believe that its script had
    // already been told to end.
    std::filesystem::remove(told);
    ASSERT_TRUE(Connection().BeginConnectToServer(7));
    ASSERT_TRUE(StateBecomes(VpnState::StateConnected));
    const auto process = Connection().OpenVpnProcess();
    clock_->ClearTimedWaits();
    auto shut_down = AskToEnd(shutdown);
    // Two things must be true before the clock moves: the script has received SIGTERM, and the
    // engine waits with the longer grace of a connected OpenVPN.
    ASSERT_TRUE(Eventually([&] {
      return std::filesystem::exists(told) && Has(clock_->TimedWaits(), OpenVpnStackProvider::kConnectedEndGrace);
    }));
    EXPECT_FALSE(Has(clock_->TimedWaits(), OpenVpnStackProvider::kEndGrace));
    // Past the grace of an OpenVPN that never brought the tunnel up.
    clock_->Advance(std::chrono::seconds(kMaxExitNotifySeconds));
    // The time advanced so far lies within the longer grace, so the process must still be running.
    EXPECT_FALSE(process->ExitCode()) << "it still tells the gateway";
    {
      // Opening a FIFO for writing without blocking fails when nobody has it open for reading, so
      // a valid descriptor proves that the script is waiting.
      const platform::os::UniqueFd fifo(::open(release.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
      ASSERT_TRUE(fifo.valid()) << "it waits to be let go";
      // The newline completes the line that the script's read waits for; it then stops its child
      // and exits.
      ASSERT_EQ(::write(fifo.get(), "go\n", 3), 3);
    }
    ASSERT_TRUE(Eventually([&] { return process->ExitCode().has_value(); }));
    // Status 0 comes from the script's own exit; a kill would have given 137.
    EXPECT_EQ(*process->ExitCode(), 0u) << "it ended by itself";
    EXPECT_FALSE(Logged(L"OpenVPN has not ended within its grace: it is killed"));
    ExpectEndedInReady(std::move(shut_down));
  }
  recorded_->plan_start = nullptr;
}

}  // namespace
}  // namespace Veilpath::testing

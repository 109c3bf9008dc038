/*
 * Runs a whole engine against a scripted back end and a real OpenVPN gateway, in the test's own
 * network namespace, through connecting, reconnecting, failing and shutting down. The back end is
 * scripted before the engine starts, and the connection tests wait for Ready before they connect.
 * State is polled from the runtime, while notices are consumed from the recorder, so a wait for a
 * notice sees what came after the previous take. The log, the link and the resolver file then show
 * what the engine did to the machine.
 */
#include "tests/fixtures/scripted_name_server.h"
#include "tests/service/engine/engine_e2e_fixture.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>

namespace Veilpath::testing {
namespace {

template <typename Entry>
bool Has(const std::vector<Entry>& entries, const Entry& entry) {
  return std::find(entries.begin(), entries.end(), entry) != entries.end();
}
// A literal beside a vector of strings gives the template two different types for Entry, so it
// needs this overload. The std::string made here selects the template, not this function again.
bool Has(const std::vector<std::string>& entries, const char* entry) { return Has(entries, std::string(entry)); }

TEST(EngineAssembly, NoEnvironmentStartsNothing) { EXPECT_EQ(CreateEngineRuntime(nullptr), nullptr); }

TEST_F(EngineEndToEnd, ConnectsReconnectsAfterAFrozenGatewayAndDisconnects) {
  space_->Run([&] {
    ScriptableBackend backend;
    ScriptGatewayBackend(backend, *gateway_, {OpenVpnGateway::kPassword});
    auto runtime = StartEngine(backend);
    ASSERT_NE(runtime, nullptr);
    // Ready's notice comes after Ready can be read: what follows it is the connection's.
    ASSERT_TRUE(Has(recorder_.TakeUpTo("state 2", kWaitBound), "state 2"));

    ASSERT_TRUE(runtime->engine().Connection()->BeginConnectToServer(7));
    ASSERT_TRUE(Becomes(*runtime, VpnState::StateConnected)) << gateway_->Log();
    ServiceStatus status = runtime->GetStatus();
    EXPECT_EQ(status.ConnectedAddress, L"10.99.0.1");
    EXPECT_EQ(status.CurrentServer.Id, 7);
    EXPECT_TRUE(TunnelPassesTraffic());
    EXPECT_EQ(FileText(resolv_conf_), "# Veilpath name servers for link Veilpath\nnameserver 10.8.0.1\n");
    ASSERT_TRUE(LinkNamed("Veilpath"));
    EXPECT_TRUE(LinkNamed("Veilpath")->up);
    EXPECT_TRUE(Logged(L"OVPN: Initialization Sequence Completed"));
    // The driver was installed first; every state and the toaster in order.
    const auto connected = recorder_.TakeUpTo("toaster 1 ", kWaitBound);
    std::vector<std::string> states;
    std::copy_if(connected.begin(), connected.end(), std::back_inserter(states),
                 [](const std::string& entry) { return entry.starts_with("state ") || entry.starts_with("toaster "); });
    EXPECT_EQ(states, (std::vector<std::string>{"state 6", "state 4", "state 3", "toaster 1 "}));

    gateway_->Freeze();
    // Connecting has to be seen before the gateway resumes: otherwise the wait for Connected could
    // be met by the old connection, before the engine noticed the silence.
    ASSERT_TRUE(Becomes(*runtime, VpnState::StateConnecting));
    gateway_->Resume();
    ASSERT_TRUE(Becomes(*runtime, VpnState::StateConnected)) << gateway_->Log();
    // The first connection's "toaster 1 " was taken above, so this take runs to the one for the
    // reconnection and must find 25 on the way.
    EXPECT_TRUE(Has(recorder_.TakeUpTo("toaster 1 ", kWaitBound), "toaster 25 "));
    EXPECT_TRUE(TunnelPassesTraffic());

    EXPECT_TRUE(runtime->engine().Connection()->BeginDisconnectFromServer());
    ASSERT_TRUE(Becomes(*runtime, VpnState::StateReady));
    // Ready may be read while the reader thread is still finishing. The wait accepts either no
    // thread or one with an exit code before the link and the resolver file are checked.
    EXPECT_TRUE(Eventually(
        [&] { return !ConnectionOf(*runtime).ReaderThread() || ConnectionOf(*runtime).ReaderThread()->ExitCode(); },
        kWaitBound));
    EXPECT_FALSE(LinkNamed("Veilpath")->up);
    EXPECT_EQ(FileText(resolv_conf_), kOriginalResolvConf) << "the machine's name servers are back";
    EXPECT_TRUE(Has(recorder_.TakeUpTo("toaster 3 ", kWaitBound), "toaster 3 "));
    EXPECT_TRUE(ShutdownEngineRuntime(runtime));
  });
}

TEST_F(EngineEndToEnd, ShutdownDuringABackEndNameLookUpThatNeverEndsKeepsItsBound) {
  space_->Run([&] {
    // The engine's threads start from this thread: their look-ups ask the silent server.
    const ScriptedNameServer name_server(ScriptedNameServer::Answer::kNever);
    AskLoopbackNameServer(Root() / "resolver");
    ScriptableBackend backend;
    auto remote = LoopbackRemote(backend);
    // A name instead of the loopback address forces a look-up. The runtime is assembled here
    // because StartEngine would build its own remote, without this host.
    remote.BuiltInBackendHost = L"backend.vpn.test";
    auto runtime = CreateEngineRuntime(host_, AssembleEngineParts(remote));
    ASSERT_NE(runtime, nullptr);
    // The first pass now waits for the back end's address (75 s before the resolver gives up).
    ASSERT_TRUE(name_server.WaitForQuery("backend.vpn.test", kWaitBound));
    EXPECT_TRUE(ShutdownEngineRuntime(runtime)) << "its threads ended within 3.5 s";
  });
}

TEST_F(EngineEndToEnd, RefusedCredentialsAreFetchedAgainAndAKilledOpenVpnEndsCleanly) {
  space_->Run([&] {
    ScriptableBackend backend;
    // The first fetch gets the wrong password and later ones the right one, so the second attempt
    // can connect only if the engine asks again.
    ScriptGatewayBackend(backend, *gateway_, {"wrong-password", OpenVpnGateway::kPassword});
    auto runtime = StartEngine(backend);
    ASSERT_NE(runtime, nullptr);
    ASSERT_TRUE(Becomes(*runtime, VpnState::StateReady));

    ASSERT_TRUE(runtime->engine().Connection()->BeginConnectToServer(7));
    ASSERT_TRUE(Has(recorder_.TakeUpTo("error 11 refresh=0", kWaitBound), "error 11 refresh=0")) << gateway_->Log();
    ASSERT_TRUE(Becomes(*runtime, VpnState::StateReady));
    EXPECT_TRUE(Logged(L"OVPN: AUTH: Received control message: AUTH_FAILED"));
    // Ready can come before the connection thread is gone; the next attempt starts after it has
    // ended.
    ASSERT_TRUE(Eventually([&] { return !ConnectionOf(*runtime).ConnectionThread(); }, kWaitBound));

    ASSERT_TRUE(runtime->engine().Connection()->BeginConnectToServer(7));
    ASSERT_TRUE(Becomes(*runtime, VpnState::StateConnected)) << gateway_->Log();
    // Two attempts, two requests: one answered with the refused password and one with the accepted
    // one.
    EXPECT_EQ(backend.Bodies(ScriptableBackend::kConfigPath).size(), 2u) << "the credentials were fetched again";

    // OpenVPN killed from outside: the connection ends as one that ended by itself.
    const auto process = ConnectionOf(*runtime).OpenVpnProcess();
    ASSERT_NE(process, nullptr);
    ::kill(static_cast<pid_t>(process->id()), SIGKILL);
    ASSERT_TRUE(Becomes(*runtime, VpnState::StateReady));
    EXPECT_TRUE(Has(recorder_.TakeUpTo("error 7 refresh=0", kWaitBound), "error 7 refresh=0"));
    EXPECT_FALSE(LinkNamed("Veilpath")->up);
    EXPECT_EQ(FileText(resolv_conf_), kOriginalResolvConf);
    EXPECT_TRUE(ShutdownEngineRuntime(runtime));
  });
}

TEST_F(EngineEndToEnd, AGatewayNameThatDoesNotResolveEndsAsNoInternetConnection) {
  space_->Run([&] {
    ScriptableBackend backend;
    // Names under .invalid are reserved and never resolve. This one replaces the host of server 7,
    // while the back end itself stays reachable.
    ScriptGatewayBackend(backend, *gateway_, {OpenVpnGateway::kPassword}, {.host = "nosuch.invalid"});
    // Long enough for openvpn's pause between attempts to grow.
    host_->SetIntSetting(SettingId::MaxConnectionTimeout, 18);
    auto runtime = StartEngine(backend);
    ASSERT_NE(runtime, nullptr);
    ASSERT_TRUE(Becomes(*runtime, VpnState::StateReady));
    // Drops the notices of the start, so the error awaited below belongs to this connection
    // attempt.
    recorder_.Take();

    // No name server can be reached from the namespace.
    ASSERT_TRUE(runtime->engine().Connection()->BeginConnectToServer(7));
    ASSERT_TRUE(Has(recorder_.TakeUpTo("error 3 refresh=0", kWaitBound), "error 3 refresh=0"));
    ASSERT_TRUE(Becomes(*runtime, VpnState::StateReady));
    EXPECT_TRUE(Logged(
        L"OVPN: RESOLVE: Cannot resolve host address: nosuch.invalid:1194 (Temporary failure in name resolution)"));
    // Each retry says it again well within the 5 s that keep it the reason.
    std::vector<int> pauses;
    const std::wstring pause = L"OVPN: Restart pause, ";
    for (const auto& line : LogBodies()) {
      // std::stoi stops at the first character that is not a digit, so a body going on with "3
      // second(s)" after the prefix yields 3.
      if (line.starts_with(pause)) pauses.push_back(std::stoi(line.substr(pause.size())));
    }
    // Together with the next check this pins the largest pause to exactly 3. It has to be an
    // ASSERT: with no pauses logged, max_element would return end(), which must not be
    // dereferenced.
    ASSERT_TRUE(Has(pauses, 3)) << "the pause grew to its bound";
    EXPECT_LE(*std::max_element(pauses.begin(), pauses.end()), 3);
    EXPECT_TRUE(ShutdownEngineRuntime(runtime));
  });
}

}  // namespace
}  // namespace Veilpath::testing

/*
 * Runs the engine runtime from first login to shutdown against scripted answers, with time moved
 * only by the test. Answers are scripted and fakes are plugged into the engine parts before the
 * runtime is created. From then on background threads do the work, so the test alternates two
 * steps: wait until a timed wait shows up on the virtual clock, then advance the clock past it.
 * Results are polled from the status, and the recorder is read after shutdown.
 */
#include "platform/os/virtual_clock.h"
#include "service/engine/backend/backend_parts.h"
#include "service/engine/common/text_conversion.h"
#include "service/engine/core/engine_runtime.h"
#include "service/engine/core/environment.h"
#include "tests/fixtures/backend/scriptable_backend.h"
#include "tests/fixtures/temp_folder.h"
#include "tests/service/engine/backend/backend_fakes.h"
#include "tests/service/engine/core/callback_recorder.h"
#include "tests/service/engine/core/engine_fakes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace Veilpath::testing {
namespace {

using std::chrono::seconds;

// The whole engine core with the back-end parts against the scriptable back
// end on loopback TLS and the DNS proxy, on a manual virtual clock.
TEST(EngineBackendAcceptance, LogsInRefreshesOnScheduleAndPingsOnRequest) {
  TempFolder data;
  ScriptableBackend backend;
  ScriptedSettings settings;
  settings.servers = {{.id = 0, .location = "Optimal location", .host = "gw.vpn.test", .ports = {443}},
                      {.id = 5, .location = "Frankfurt, Germany", .host = "de1.vpn.test", .ports = {1194}}};
  settings.dns_address = "10.8.0.1";
  const std::string garbage = "<html>proxy error</html>";
  backend.Answer(ScriptableBackend::kVeilpathPath, {garbage, garbage, garbage, VeilpathAnswer(2, settings)});
  backend.AnswerResolve("gw.vpn.test", {ResolveAnswer(0x01020304, 600, "de1.vpn.test")});

  auto environment = std::make_shared<FakeEnvironment>();
  environment->SetFolder(L"DataFolder", to_wide(data.path().string() + "/"));
  auto files = std::make_shared<RecordingFiles>();
  auto ip = std::make_shared<FakeIpLibrary>();
  // One echo with result 0, status 0 and 12 ms; the 12 must come back as the first entry's PingMs.
  ip->Script({{0, 0, 12}});
  auto config = std::make_shared<BackendConfig>();
  config->Remote = LoopbackRemote(backend);
  config->Setup.CheckInstallFiles = [] { return true; };
  // The hook holds its own reference to the recorder, so the files stay readable from the test and
  // valid for the engine.
  config->Setup.createOpenVpnConfigFile = [files](const std::string& bytes, VpnConnectionMethod kind) {
    return files->Write(bytes, kind);
  };
  config->Ip = ip;
  auto clock = std::make_shared<platform::os::VirtualClock>(platform::os::VirtualClock::Mode::kManual);

  EngineParts parts;
  AddBackendParts(parts, config);
  // Set after AddBackendParts, so the test's connection and clock stand whatever that call filled
  // in.
  parts.CreateConnection = [](VeilpathEngine&) { return std::make_unique<CredentialsConnection>(); };
  parts.Clock = clock;
  auto runtime = CreateEngineRuntime(environment, std::move(parts));
  ASSERT_NE(runtime, nullptr);
  CallbackRecorder recorder;
  runtime->InstallCallbacks(recorder.Callbacks(runtime->SharedEngine()));
  runtime->SetCallbacksInstalled(true);

  // Three unparsable answers back off 20, 40 and 80 s; the fourth logs in.
  std::vector<platform::os::Milliseconds> refresh_waits;
  for (const auto wait : {seconds(20), seconds(40), seconds(80)}) {
    // The wait must be registered before the clock moves. An earlier Advance would be spent before
    // the thread starts waiting, and nothing would wake it. The expected count grows 1, 2, 3 with
    // the waits collected.
    ASSERT_TRUE(TimedWaitsReach(*clock, refresh_waits.size() + 1));
    EXPECT_EQ(runtime->GetStatus().State, VpnState::StateError);
    refresh_waits.push_back(clock->TimedWaits().back());
    clock->Advance(wait);
  }
  EXPECT_EQ(refresh_waits, (std::vector<platform::os::Milliseconds>{seconds(20), seconds(40), seconds(80)}));

  // Login and name resolution finish on their own time, so the resolved host is part of the
  // condition; the emptiness check guards the index.
  ASSERT_TRUE(Eventually([&] {
    const auto status = runtime->GetStatus();
    return status.State == VpnState::StateReady && !status.Servers.empty() &&
           status.Servers[0].HostName == L"de1.vpn.test";
  }));
  ServiceStatus status = runtime->GetStatus();
  EXPECT_EQ(status.Error, VpnError::ErrorNone);
  ASSERT_EQ(status.Servers.size(), 2u);
  // The entry keeps its own text and adds that of the listed server whose host the resolver
  // returned, here de1.vpn.test.
  EXPECT_EQ(status.Servers[0].LocationText, L"Optimal location (Frankfurt, Germany)");
  EXPECT_EQ(status.DnsServers, "10.8.0.1");
  EXPECT_EQ(status.PublicAddress, 0x01020304u);
  EXPECT_EQ(files->Files().size(), 2u);

  // The refresh thread waits an hour, the optimal location its 600 s.
  ASSERT_TRUE(TimedWaitsReach(*clock, 5));
  // Five waits are the three back-offs plus two new ones. The first three are cut off and the rest
  // sorted, because the two new waits can register in either order.
  auto later_waits = clock->TimedWaits();
  later_waits.erase(later_waits.begin(), later_waits.begin() + 3);
  std::sort(later_waits.begin(), later_waits.end());
  EXPECT_EQ(later_waits, (std::vector<platform::os::Milliseconds>{seconds(600), seconds(3600)}));

  // A ping on request reaches the listed entry and the client.
  ASSERT_TRUE(runtime->PingServer(status.Servers[1], PingMode::kSingle));
  // It lands in the first entry with that host: the resolved optimal location.
  ASSERT_TRUE(Eventually([&] { return runtime->GetStatus().Servers[0].PingMs == 12; }));

  // Four hourly wake-ups later the list is downloaded again.
  const auto requests_before = backend.Bodies(ScriptableBackend::kVeilpathPath).size();
  // Each wake-up registers a new wait, so hour 1 needs at least 6 waits and hour 4 at least 9
  // before the clock may move again.
  for (std::size_t hour = 1; hour <= 4; ++hour) {
    clock->Advance(seconds(3600));
    ASSERT_TRUE(TimedWaitsReach(*clock, 5 + hour));
    if (hour == 1) {
      // The optimal location expired after its 600 s.
      EXPECT_TRUE(Eventually([&] { return runtime->GetStatus().Servers[0].HostName == L"gw.vpn.test"; }));
    }
  }
  // The target is one request more than before, so four wake-ups bring one download and not four.
  ASSERT_TRUE(
      Eventually([&] { return backend.Bodies(ScriptableBackend::kVeilpathPath).size() == requests_before + 1; }));

  // Shut down while the recorder that receives the callbacks still exists, and before the
  // environments are cleared.
  EXPECT_TRUE(ShutdownEngineRuntime(runtime));
  const auto reported = recorder.Take();
  EXPECT_NE(std::find(reported.begin(), reported.end(), "pinged de1.vpn.test"), reported.end());
  EXPECT_NE(std::find(reported.begin(), reported.end(), "state 2"), reported.end());
  InstallEngineLogEnvironment(nullptr);
  SetEnvironment(nullptr);
}

}  // namespace
}  // namespace Veilpath::testing

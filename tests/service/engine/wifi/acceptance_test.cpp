// The engine with its WiFi watchdog on a mocked NetworkManager (private bus)
// and a loopback probe server: joining an open network runs the auto-connect
// decision once the probe gets through; leaving it is reported.
#include "platform/net/network_manager_source.h"
#include "platform/os/utf8.h"
#include "service/engine/common/text_conversion.h"
#include "service/engine/core/engine_runtime.h"
#include "service/engine/core/environment.h"
#include "service/engine/wifi/wifi_parts.h"
#include "tests/fixtures/file_text.h"
#include "tests/fixtures/loopback_server.h"
#include "tests/fixtures/network_manager_mock.h"
#include "tests/fixtures/private_bus.h"
#include "tests/fixtures/temp_folder.h"
#include "tests/service/engine/core/callback_recorder.h"
#include "tests/service/engine/core/engine_fakes.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

namespace Veilpath::testing {
namespace {

using Strings = std::vector<std::string>;

// Real time for the bus, the mock and the probe to play their part.
bool Within(const std::function<bool()>& condition) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

std::wstring ServiceLog(const std::filesystem::path& data_folder) {
  const std::string bytes = Veilpath::testing::ReadText(data_folder / "log" / "Veilpath.log");
  return platform::os::WideFromUtf16Le(std::string_view(bytes).substr(std::min<std::size_t>(2, bytes.size())));
}

bool Contains(const Strings& entries, const std::string& entry) {
  return std::find(entries.begin(), entries.end(), entry) != entries.end();
}

TEST(EngineWifiAcceptance, JoiningAnOpenNetworkAutoConnectsOnceTheProbeGetsThrough) {
  PrivateBus bus;
  NetworkManagerMock manager(bus);
  if (!manager.missing().empty()) GTEST_SKIP() << manager.missing();
  const auto device = manager.AddWifiDevice("wlan0");
  const auto open = manager.AddAccessPoint(device, "open", "cafe", NetworkManagerMock::kSecurityNone);

  LoopbackServer probe_server;
  // The portal's retries are the unit tests' (virtual time); here the probe gets through at once.
  probe_server.Script("/files/vpn_ssid.txt", {200, "SSID"});
  auto config = std::make_shared<WifiConfig>();
  config->Probe.Host = L"127.0.0.1";
  config->Probe.Port = probe_server.Port();
  config->CreateSource = [address = bus.address()] {
    return std::make_unique<platform::net::NetworkManagerSource>(address);
  };

  TempFolder data_folder;
  const auto environment = std::make_shared<FakeEnvironment>();
  environment->SetFolder(L"DataFolder", to_wide(data_folder.path().string() + "/"));
  environment->SetStringSetting(SettingId::ConnectOnSSID, L"home$cafe");
  const auto journal = std::make_shared<Journal>();
  auto parts = FakeParts(journal);
  AddWifiParts(parts, config);
  auto runtime = CreateEngineRuntime(environment, parts);
  ASSERT_NE(runtime, nullptr);
  ASSERT_NE(runtime->engine().Watchdog(), nullptr);
  CallbackRecorder recorder;
  runtime->InstallCallbacks(recorder.Callbacks(runtime->SharedEngine()));
  runtime->SetCallbacksInstalled(true);
  PutStatus(runtime->engine(), VpnState::StateReady, VpnError::ErrorNone);
  journal->Take();

  // (Secured networks and their leaving are the source's and the watchdog's
  // own tests: with no report to wait for, a quick join and leave here would
  // race the source's reading of the access point.)
  const auto active = manager.Join(device, open, "cafe");
  // The host's notice is the handler's last step.
  ASSERT_TRUE(Within([&] { return environment->unsecured_wifi_notices.load() == 1; }));
  EXPECT_TRUE(runtime->GetStatus().OnUnsecuredWifi);
  EXPECT_EQ(probe_server.Requests().size(), 1U);
  EXPECT_EQ(journal->Take(), Strings{"connect 0"});
  EXPECT_EQ(runtime->engine().LastUnsecuredSsid(), L"cafe");

  manager.Leave(device, active);
  ASSERT_TRUE(Within([&] { return !runtime->GetStatus().OnUnsecuredWifi; }));
  EXPECT_TRUE(Contains(recorder.Take(), "status 2/0"));
  const auto log = ServiceLog(data_folder.path());
  EXPECT_NE(log.find(L"OnUnsecuredWiFiConnected: Connected first unsecured Wifi."), std::wstring::npos);
  EXPECT_NE(log.find(L"OnUnsecuredWiFiDisconnected: disconnected last active unsecured Wifi."), std::wstring::npos);

  EXPECT_TRUE(ShutdownEngineRuntime(runtime));
  InstallEngineLogEnvironment(nullptr);
  SetEnvironment(nullptr);
}

TEST(EngineWifiAcceptance, WithoutNetworkManagerTheEngineRunsWithoutTheWatchdog) {
  PrivateBus bus;
  if (!bus.missing().empty()) GTEST_SKIP() << bus.missing();
  auto config = std::make_shared<WifiConfig>();
  config->CreateSource = [address = bus.address()] {
    return std::make_unique<platform::net::NetworkManagerSource>(address);
  };
  TempFolder data_folder;
  const auto environment = std::make_shared<FakeEnvironment>();
  environment->SetFolder(L"DataFolder", to_wide(data_folder.path().string() + "/"));
  auto parts = FakeParts(std::make_shared<Journal>());
  AddWifiParts(parts, config);
  auto runtime = CreateEngineRuntime(environment, parts);
  ASSERT_NE(runtime, nullptr);
  EXPECT_EQ(runtime->engine().Watchdog(), nullptr);
  EXPECT_NE(ServiceLog(data_folder.path()).find(L"Failed to open handle to WLAN1062"), std::wstring::npos);
  EXPECT_TRUE(ShutdownEngineRuntime(runtime));
  InstallEngineLogEnvironment(nullptr);
  SetEnvironment(nullptr);
}

}  // namespace
}  // namespace Veilpath::testing

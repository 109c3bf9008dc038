#pragma once

#include "platform/os/unique_fd.h"
#include "platform/os/virtual_clock.h"
#include "service/engine/connection/connection_parts.h"
#include "service/engine/connection/openvpn_stack_provider.h"
#include "service/engine/core/result_codes.h"
#include "service/engine/core/veilpath_engine.h"
#include "service/engine/setup/connection_files.h"
#include "service/engine/setup/install_check.h"
#include "tests/fixtures/file_text.h"
#include "tests/service/engine/backend/backend_fakes.h"
#include "tests/service/engine/core/callback_recorder.h"
#include "tests/service/engine/core/engine_fakes.h"
#include "tests/service/engine/setup/setup_fixture.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace Veilpath::testing {

// A back end whose answers the test scripts; getSettings writes the
// configuration files and getConfig hands the credentials over, as the real
// client does.
class ScriptedBackendClient final : public IBackendClient {
 public:
  ScriptedBackendClient(VeilpathEngine& engine, std::shared_ptr<Journal> journal)
      : engine_(engine), journal_(std::move(journal)) {}

  ClientIdentityRecord GetIdentity() override { return {}; }
  std::uint32_t getInitializationInfo() override { return 0; }
  std::uint32_t getSettings() override {
    journal_->Add("getSettings");
    createOpenVpnConfigFile(ipapi_config, VpnConnectionMethod::MethodIpHelperApi);
    createOpenVpnConfigFile(dynamic_config, VpnConnectionMethod::MethodDynamic);
    return 0;
  }
  std::uint32_t getConfig() override {
    journal_->Add("getConfig");
    if (during_get_config) during_get_config();
    if (config_result == ResultCode::kCredentialsReceived) engine_.Connection()->StoreCredentials(credentials);
    return config_result;
  }
  std::uint32_t getStatus(StatusRequestKind kind) override {
    journal_->Add("getStatus " + std::to_string(static_cast<std::int32_t>(kind)));
    const std::lock_guard lock(mutex_);
    if (status_results_.empty()) return ResultCode::kConnectionFailed;
    const std::uint32_t result = status_results_.front();
    if (status_results_.size() > 1) status_results_.pop_front();
    return result;
  }
  std::wstring GetBackendHost() override { return L"backend.test"; }
  std::string StatusText() override { return {}; }
  void ClearCachedRequest() override {}

  // The answers to the next getStatus calls, the last one repeating.
  void ScriptStatus(std::deque<std::uint32_t> results) {
    const std::lock_guard lock(mutex_);
    status_results_ = std::move(results);
  }

  std::string ipapi_config = "client\ndev tun\n";
  std::string dynamic_config = "client\ndev tun\n# dynamic\n";
  std::uint32_t config_result = ResultCode::kCredentialsReceived;
  std::function<void()> during_get_config;
  OpenVpnCredentials credentials{"user", "secret-password", "ca pem", "cert pem", "secret-key pem", "AES-256-GCM"};

 private:
  VeilpathEngine& engine_;
  std::shared_ptr<Journal> journal_;
  std::mutex mutex_;
  std::deque<std::uint32_t> status_results_;
};

// The OpenVPN program of the program folder: a script that writes down its
// arguments and then prints, run by run, what the test writes into that
// run's FIFO; it ends when the test ends the run, or on SIGTERM.
class FakeOpenVpn {
 public:
  static constexpr int kRuns = 4;

  FakeOpenVpn(const std::filesystem::path& program, const std::filesystem::path& work) : work_(work) {
    const std::string run_file = work.string() + "/run$n";
    std::string script = "#!/bin/sh\nn=0\nwhile [ -e \"" + work.string() + "/run$n.args\" ]; do n=$((n+1)); done\n";
    script += "printf '%s\\n' \"$@\" > \"" + run_file + ".args.new\"\n";
    script += "pwd > \"" + run_file + ".cwd\"\n";
    // The run counts as started once its FIFO is open: what the test writes is never lost.
    script += "exec 3< \"" + run_file + ".fifo\"\n";
    script += "mv \"" + run_file + ".args.new\" \"" + run_file + ".args\"\n";
    script += "exec cat <&3 3<&-\n";
    SetupTest::WriteScript(program, script);
    for (int run = 0; run < kRuns; ++run) {
      const auto fifo = Fifo(run);
      ::mkfifo(fifo.c_str(), 0600);
      // Read and write: the reader never sees an end before the test says so.
      fifos_.emplace_back(::open(fifo.c_str(), O_RDWR | O_CLOEXEC));
    }
  }

  // True once run `run` has started.
  bool Started(int run) const {
    return Eventually([&] { return std::filesystem::exists(work_ / ("run" + std::to_string(run) + ".args")); });
  }
  int Runs() const {
    int runs = 0;
    while (std::filesystem::exists(work_ / ("run" + std::to_string(runs) + ".args"))) ++runs;
    return runs;
  }
  std::vector<std::string> Arguments(int run) const {
    std::vector<std::string> lines;
    std::istringstream text(Veilpath::testing::ReadText(work_ / ("run" + std::to_string(run) + ".args")));
    for (std::string line; std::getline(text, line);) lines.push_back(line);
    return lines;
  }
  std::string Folder(int run) const {
    return Veilpath::testing::ReadText(work_ / ("run" + std::to_string(run) + ".cwd"));
  }

  void Say(int run, const std::string& text) const {
    EXPECT_EQ(::write(fifos_.at(static_cast<std::size_t>(run)).get(), text.data(), text.size()),
              static_cast<ssize_t>(text.size()));
  }
  // The run's OpenVPN ends by itself once it printed what it was given.
  void End(int run) { fifos_.at(static_cast<std::size_t>(run)).Reset(); }

 private:
  std::filesystem::path Fifo(int run) const { return work_ / ("run" + std::to_string(run) + ".fifo"); }

  std::filesystem::path work_;
  std::vector<platform::os::UniqueFd> fifos_;
};

// A step of the set-up, written down in the journal instead of done.
struct RecordedSteps {
  bool driver_installed = true;
  bool install_succeeds = true;
  bool dns_verified = true;
  std::function<void()> during_driver_check;
  std::function<void()> during_install;
  std::function<void()> during_set_dns;
  // What starts for the launcher and the engine's arguments; unset: the launcher itself.
  std::function<platform::tools::OpenVpnStart(const std::filesystem::path&, const std::vector<std::string>&)>
      plan_start;
};

// The connection object in an engine whose back end is scripted, whose
// set-up steps are recorded and whose OpenVPN is the fake above, on a manual
// virtual clock. The configuration and credential files are real files in
// the test's data folder.
class ConnectionTest : public SetupTest {
 protected:
  void SetUp() override {
    SetupTest::SetUp();
    config_->LoadBalancedGatewayHost = L"gw.vpn.test";
    config_->Steps = RecordingSteps();
    EngineParts parts;
    parts.CreateBackendClient = [this](VeilpathEngine& engine) {
      return std::make_unique<ScriptedBackendClient>(engine, journal_);
    };
    AddConnectionParts(parts, config_);
    parts.OptimalLocationThread = [](std::shared_ptr<VeilpathEngine> engine) { return WaitForShutdown(*engine); };
    parts.Clock = clock_;
    engine_ = VeilpathEngine::Create(std::move(parts));
    engine_->Start();
    engine_->Callbacks().Install(recorder_.Callbacks(engine_));
    engine_->SetCallbacksInstalled(true);
    Prepare(VpnState::StateReady);
  }

  void TearDown() override {
    if (HasFailure())
      for (const auto& line : LogBodies()) std::cerr << to_narrow(line) << "\n";
    if (engine_) {
      // Every thread of the engine ends, then the engine goes.
      EXPECT_TRUE(engine_->Shutdown());
      engine_.reset();
    }
    SetupTest::TearDown();
  }

  ConnectionSteps RecordingSteps() {
    ConnectionSteps steps;
    auto journal = journal_;
    auto recorded = recorded_;
    steps.GetDriverState = [journal, recorded] {
      journal->Add("driver state");
      if (recorded->during_driver_check) recorded->during_driver_check();
      return recorded->driver_installed ? kDriverInstalled : kDriverNotInstalled;
    };
    steps.InstallDriver = [journal, recorded] {
      journal->Add("install driver");
      if (recorded->during_install) recorded->during_install();
      return recorded->install_succeeds;
    };
    steps.UninstallDriver = [journal] {
      journal->Add("uninstall driver");
      return true;
    };
    steps.EnableTapAdapter = [journal] {
      journal->Add("enable adapter");
      return true;
    };
    steps.DisableTapAdapters = [journal] {
      journal->Add("disable adapters");
      return true;
    };
    steps.PlanOpenVpnStart = [journal, recorded](const std::filesystem::path& launcher,
                                                 const std::vector<std::string>& arguments) {
      journal->Add("plan openvpn start");
      return recorded->plan_start ? recorded->plan_start(launcher, arguments)
                                  : platform::tools::OpenVpnStart{launcher, arguments};
    };
    steps.ConfigFilesPresent = [] { return ConfigFilesPresent(); };
    steps.CredentialFilesPresent = [] { return CredentialFilesPresent(); };
    steps.EditOpenVpnConnectionFiles = [](const OpenVpnCredentials& credentials, std::mutex& mutex) {
      return EditOpenVpnConnectionFiles(credentials, mutex);
    };
    steps.RemoveCredentialFiles = [journal] {
      journal->Add("remove credentials");
      RemoveCredentialFiles();
    };
    steps.SetTapDns = [journal, recorded](const std::string& address) {
      journal->Add("set dns " + address);
      if (recorded->during_set_dns) recorded->during_set_dns();
    };
    steps.VerifyTapDns = [journal, recorded](const std::string& address) {
      journal->Add("verify dns " + address);
      return recorded->dns_verified;
    };
    steps.BlockIpv6Traffic = [journal](const NetworkFlags&) { journal->Add("block ipv6"); };
    steps.SaveDnsPolicyValue = [journal](DnsPolicyValue which) {
      journal->Add("save policy " + std::to_string(static_cast<int>(which)));
      return which == DnsPolicyValue::kSmartNameResolution ? kPolicyWasOn : kPolicyWasOff;
    };
    steps.SetDnsPolicyValue = [journal](DnsPolicyValue which, std::uint32_t saved, bool) {
      journal->Add("set policy " + std::to_string(static_cast<int>(which)) + "=" + std::to_string(saved));
    };
    return steps;
  }

  void Prepare(VpnState state, VpnError error = VpnError::ErrorNone) { PutStatus(*engine_, state, error); }

  // The optimal location (unresolved) and two listed servers.
  void ListServers(std::wstring optimal_host = L"gw.vpn.test", std::int64_t expiry = 0) {
    ServerList servers(3);
    servers[0].Id = 0;
    servers[0].Name = L"Optimal";
    servers[0].HostName = std::move(optimal_host);
    servers[0].Expiry = expiry;
    servers[0].Ports = {{443, true}};
    servers[1].Id = 3;
    servers[1].Name = L"fr1";
    servers[1].HostName = L"fr1.vpn.test";
    servers[1].Ports = {{1194, false}};
    servers[2].Id = 7;
    servers[2].Name = L"de1";
    servers[2].HostName = L"de1.vpn.test";
    servers[2].Ports = {{443, true}, {1194, false}};
    engine_->SetServerList(std::move(servers));
    engine_->SetDnsServers("10.8.0.1");
    recorder_.Take();
  }

  // Configuration and credential files in place: no download is needed.
  void WriteConnectionFiles() {
    ASSERT_EQ(createOpenVpnConfigFile("client\ndev tun\n", VpnConnectionMethod::MethodIpHelperApi), 0u);
    ASSERT_EQ(createOpenVpnConfigFile("client\ndev tun\n# dynamic\n", VpnConnectionMethod::MethodDynamic), 0u);
    std::mutex mutex;
    ASSERT_EQ(EditOpenVpnConnectionFiles(Backend().credentials, mutex), 0u);
  }

  OpenVpnStackProvider& Connection() { return dynamic_cast<OpenVpnStackProvider&>(*engine_->Connection()); }
  ScriptedBackendClient& Backend() { return dynamic_cast<ScriptedBackendClient&>(*engine_->Backend()); }

  bool StateBecomes(VpnState state) {
    return Eventually([&] { return engine_->State() == state; });
  }
  // The connection has ended and its slot is free again.
  bool Ended() {
    return Eventually([&] {
      return engine_->State() != VpnState::StateConnecting && engine_->State() != VpnState::StateConnected &&
             engine_->State() != VpnState::StateDisconnecting && !Connection().ConnectionThread() &&
             (!Connection().ReaderThread() || Connection().ReaderThread()->ExitCode());
    });
  }
  // The next connections start `program` in OpenVPN's place, without arguments.
  void StartInstead(std::filesystem::path program) {
    recorded_->plan_start = [program](const std::filesystem::path&, const std::vector<std::string>&) {
      return platform::tools::OpenVpnStart{program, {}};
    };
  }
  // Asks the running connection to end: a disconnect, or with `shutdown` the
  // engine's shutdown on a thread of its own (its result).
  std::future<bool> AskToEnd(bool shutdown) {
    if (shutdown) return std::async(std::launch::async, [this] { return engine_->Shutdown(); });
    EXPECT_TRUE(Connection().BeginDisconnectFromServer());
    return {};
  }
  // The connection ended in Ready; a shutdown ended every thread in time, and the engine goes.
  void ExpectEndedInReady(std::future<bool> shut_down) {
    ASSERT_TRUE(Ended());
    EXPECT_EQ(engine_->GetStatus().State, VpnState::StateReady);
    if (shut_down.valid()) {
      EXPECT_TRUE(shut_down.get()) << "every thread ended within the shutdown's bound";
      engine_.reset();
    }
  }
  // Waits until `count` threads sit in a timed wait of the clock.
  bool Blocked(std::size_t count) { return clock_->WaitForBlockedThreads(count, std::chrono::seconds(5)); }

  std::shared_ptr<Journal> journal_ = std::make_shared<Journal>();
  std::shared_ptr<RecordedSteps> recorded_ = std::make_shared<RecordedSteps>();
  std::shared_ptr<ConnectionConfig> config_ = std::make_shared<ConnectionConfig>();
  std::shared_ptr<platform::os::VirtualClock> clock_ =
      std::make_shared<platform::os::VirtualClock>(platform::os::VirtualClock::Mode::kManual);
  TempFolder work_;
  FakeOpenVpn openvpn_{ProgramFolder() / "OpenVpn/openvpn", work_.path()};
  std::shared_ptr<VeilpathEngine> engine_;
  CallbackRecorder recorder_;
};

}  // namespace Veilpath::testing

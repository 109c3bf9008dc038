// The connect overhead: from the Connect call to Connected in the whole
// engine, against a bare openvpn reaching "Initialization Sequence
// Completed" with the same files, the same tun device and the same gateway
// in the same namespaces. Prints both medians and their ratio.
#include "platform/os/process.h"
#include "platform/os/wait.h"
#include "service/engine/connection/openvpn_stack_provider.h"
#include "service/engine/core/environment.h"
#include "service/engine/core/veilpath_engine.h"
#include "service/engine/engine_assembly.h"
#include "tests/fixtures/network_namespace.h"
#include "tests/fixtures/openvpn_gateway.h"
#include "tests/fixtures/scoped_environment.h"
#include "tests/fixtures/temp_folder.h"
#include "tests/service/engine/backend/backend_fakes.h"
#include "tests/service/engine/core/engine_fakes.h"
#include "tests/service/engine/engine_installation.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using Milliseconds = std::chrono::duration<double, std::milli>;
using namespace Veilpath;
using namespace Veilpath::testing;
using Veilpath::testing::OpenVpnGateway;

constexpr int kRounds = 5;
constexpr auto kBound = std::chrono::seconds(30);

// The engine's state as its StateChanged callback reports it.
class StateWatch {
 public:
  void Set(VpnState state) {
    {
      const std::lock_guard lock(mutex_);
      state_ = state;
    }
    changed_.notify_all();
  }
  bool WaitFor(VpnState state) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kBound, [&] { return state_ == state; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  VpnState state_ = VpnState::StateInitializing;
};

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// One engine connect: the Connect call to StateConnected, then a disconnect.
double EngineConnect(EngineRuntime& runtime, StateWatch& watch) {
  const auto start = Clock::now();
  if (!runtime.engine().Connection()->BeginConnectToServer(7)) throw std::runtime_error("connect refused");
  if (!watch.WaitFor(VpnState::StateConnected)) throw std::runtime_error("the engine did not connect");
  const double elapsed = Milliseconds(Clock::now() - start).count();
  runtime.engine().Connection()->BeginDisconnectFromServer();
  if (!watch.WaitFor(VpnState::StateReady)) throw std::runtime_error("the engine did not disconnect");
  auto& connection = dynamic_cast<OpenVpnStackProvider&>(*runtime.engine().Connection());
  if (const auto reader = connection.ReaderThread()) {
    platform::os::WaitOne(reader, kBound, platform::os::RealClock::Instance());
  }
  return elapsed;
}

// One bare openvpn with the engine's files on the engine's tun device.
double BareConnect(const std::filesystem::path& files) {
  Veilpath::testing::RunChecked("/usr/sbin/ip", {"link", "set", "Veilpath", "up"});
  const auto start = Clock::now();
  auto spawned = platform::os::Process::Spawn({.program = "/usr/sbin/openvpn",
                                               .arguments = {"--config",
                                                             (files / "client.ipapi.ovpn").string(),
                                                             "--remote",
                                                             OpenVpnGateway::kAddress,
                                                             "1194",
                                                             "udp",
                                                             "--auth-user-pass",
                                                             (files / "auth").string(),
                                                             "--ca",
                                                             (files / "ca.crt.pem").string(),
                                                             "--cert",
                                                             (files / "crt.pem").string(),
                                                             "--key",
                                                             (files / "prv.pem").string(),
                                                             "--cipher",
                                                             "AES-256-GCM",
                                                             "--suppress-timestamps",
                                                             "--dev",
                                                             "Veilpath",
                                                             "--dev-type",
                                                             "tun"}});
  if (!spawned.process) throw std::runtime_error("cannot start openvpn");
  std::string output;
  std::byte buffer[1024];
  while (output.find("Initialization Sequence Completed") == std::string::npos) {
    const auto read = spawned.output.ReadFor(buffer, kBound);
    if (read.status != platform::os::ReadStatus::kData) throw std::runtime_error("openvpn ended:\n" + output);
    output.append(reinterpret_cast<const char*>(buffer), read.bytes);
  }
  const double elapsed = Milliseconds(Clock::now() - start).count();
  spawned.process->Terminate(std::chrono::seconds(5), platform::os::RealClock::Instance());
  Veilpath::testing::RunChecked("/usr/sbin/ip", {"link", "set", "Veilpath", "down"});
  return elapsed;
}

}  // namespace

int main() {
  if (const auto why_not = OpenVpnGateway::Unavailable(); !why_not.empty()) {
    std::printf("connect: skipped, %s\n", why_not.c_str());
    return 0;
  }
  const Veilpath::testing::TempFolder program, data, root;
  const Veilpath::testing::ScopedEnvironmentVariable private_root("VEILPATH_ROOT", root.path().string());
  InstallEngineTools(program.path(), VEILPATH_TOOLS_FOLDER);
  if (!UsePrivateResolvConf(root.path() / "resolv.conf")) return 1;
  auto environment = std::make_shared<FakeEnvironment>();
  environment->SetFolder(L"ProgramFolder", program.path().wstring() + L"/");
  environment->SetFolder(L"DataFolder", data.path().wstring() + L"/");

  std::string why_not;
  const auto space = Veilpath::testing::NetworkNamespace::Create(why_not);
  if (!space) {
    std::printf("connect: skipped, %s\n", why_not.c_str());
    return 0;
  }
  const OpenVpnGateway gateway(*space);
  std::vector<double> engine_times;
  std::vector<double> bare_times;
  space->Run([&] {
    Veilpath::testing::ScriptableBackend backend;
    ScriptGatewayBackend(backend, gateway, {OpenVpnGateway::kPassword});
    auto runtime = CreateEngineRuntime(environment, AssembleEngineParts(LoopbackRemote(backend)));
    if (!runtime) throw std::runtime_error("the engine did not start");
    StateWatch watch;
    EngineCallbacks callbacks;
    callbacks.StateChanged = [&watch](VpnState state) { watch.Set(state); };
    runtime->InstallCallbacks(std::move(callbacks));
    if (!Eventually([&] { return runtime->GetStatus().State == VpnState::StateReady; }, kBound)) {
      throw std::runtime_error("the engine did not become ready");
    }
    watch.Set(VpnState::StateReady);
    // The first connect installs the adapter and downloads the files: not counted.
    EngineConnect(*runtime, watch);
    for (int round = 0; round < kRounds; ++round) {
      bare_times.push_back(BareConnect(data.path() / "Veilpath"));
      engine_times.push_back(EngineConnect(*runtime, watch));
    }
    ShutdownEngineRuntime(runtime);
  });
  InstallEngineLogEnvironment(nullptr);
  const double engine = Median(engine_times);
  const double bare = Median(bare_times);
  std::printf("connect: engine, Connect call to Connected:                       median %.0f ms of %d\n", engine,
              kRounds);
  std::printf("connect: bare openvpn, start to Initialization Sequence Completed: median %.0f ms of %d\n", bare,
              kRounds);
  std::printf("connect: ratio engine / bare openvpn: %.2f\n", engine / bare);
  return 0;
}

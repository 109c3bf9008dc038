// Two figures of the local RPC runtime, measured in one run:
//  1. a status call (procedure 13, the 1800-byte record) through the runtime,
//     the stubs, the host's procedure and an engine, against a raw Unix-socket
//     ping-pong of the same bytes (the 48-byte call out, 32 + 1800 bytes back);
//  2. the delay from an engine change (a new state) to its notification
//     arriving at a listening client, median and p99, against that ping-pong.
//
//   bench_rpc [rounds]
#include "ipc/command_client.h"
#include "ipc/notify_interface.h"
#include "platform/os/wait.h"
#include "platform/rpc/frame.h"
#include "platform/rpc/server.h"
#include "raw_ping_pong.h"
#include "service/engine/core/engine_runtime.h"
#include "service/engine/core/environment.h"
#include "service/host/command/command_server.h"
#include "service/host/environment/standalone_vpn.h"
#include "service/host/notify/client_notifier.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <iomanip>
#include <iostream>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;
using Durations = std::vector<std::chrono::nanoseconds>;

constexpr std::uint32_t kSession = 7;

class OneSession final : public platform::os::LoginSessions {
 public:
  bool HasConsoleSeat() override { return true; }
  std::optional<platform::os::LoginSession> ActiveConsoleSession() override {
    return platform::os::LoginSession{kSession, ::geteuid(), true};
  }
  std::error_code ListSessions(std::vector<platform::os::LoginSession>& out) override {
    out = {*ActiveConsoleSession()};
    return {};
  }
};

// Notes when a state change arrives; the other notifications are answered only.
class ArrivalClock final : public ipc::ClientNotifyRoutines {
 public:
  std::uint32_t NotifyStateNotice(const ipc::StateNotice&) override { return 0; }
  std::uint32_t NotifyServiceStopping() override { return 0; }
  std::uint32_t NotifyServerListChanged() override { return 0; }
  std::uint32_t NotifyServerPinged(const ipc::ServerWireRecord&) override { return 0; }
  std::uint32_t NotifyErrorChanged(ipc::Enum16, ipc::Enum16) override { return 0; }
  std::uint32_t NotifyStateChanged(ipc::Enum16) override {
    arrived.store(Clock::now().time_since_epoch().count());
    return 0;
  }
  std::uint32_t NotifyStatusChanged(const ipc::ServiceStatusRecord&) override { return 0; }
  std::uint32_t NotifyToaster(ipc::Enum16, std::wstring_view) override { return 0; }

  std::atomic<Clock::rep> arrived{0};
};

[[noreturn]] void Fail(const std::string& what) {
  std::cerr << "bench_rpc: " << what << '\n';
  std::exit(1);
}

std::uint32_t WaitForShutdown(const std::shared_ptr<Veilpath::VeilpathEngine>& engine) {
  platform::os::WaitOne(engine->Events().ServiceShutdownEvent(), platform::os::kInfinite, engine->Clock());
  return 0;
}

Veilpath::EngineParts IdleParts() {
  Veilpath::EngineParts parts;
  parts.ThreadRefreshCurrentStatus = WaitForShutdown;
  parts.OptimalLocationThread = WaitForShutdown;
  parts.PingThread = [](Veilpath::PingRequest) { return 0u; };
  return parts;
}

Veilpath::ServerList Servers(int count) {
  Veilpath::ServerList servers;
  for (int i = 0; i < count; ++i) {
    Veilpath::ServerEntry entry;
    entry.Id = i;
    entry.Name = L"gw" + std::to_wstring(i);
    entry.HostName = entry.Name + L".vpn.example";
    entry.LocationText = L"Location " + std::to_wstring(i) + L", Country";
    servers.push_back(entry);
  }
  return servers;
}

double Micros(std::chrono::nanoseconds duration) { return static_cast<double>(duration.count()) / 1000.0; }

std::chrono::nanoseconds Percentile(Durations times, double fraction) {
  std::sort(times.begin(), times.end());
  const auto index = static_cast<std::size_t>(fraction * static_cast<double>(times.size() - 1));
  return times[index];
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(100, std::atoi(argv[1])) : 5000;
  char pattern[] = "/tmp/bench_rpc.XXXXXX";
  if (::mkdtemp(pattern) == nullptr) Fail("no temporary folder");
  const std::filesystem::path folder(pattern);
  std::filesystem::create_directories(folder / "data");
  std::filesystem::create_directories(folder / "notify");
  std::filesystem::permissions(folder / "notify", std::filesystem::perms(0700));

  const kzr::settings::RegistryProperties properties{platform::registry::Store(folder / "registry")};
  properties.Set(Veilpath::PropertyUri::kDataFolder, (folder / "data").wstring());
  auto environment = std::make_shared<Veilpath::IStandaloneVpn>(Veilpath::EnvironmentSources{
      Veilpath::HostPaths(properties), platform::registry::Store(folder / "registry"), {}});
  auto runtime = Veilpath::CreateEngineRuntime(environment, IdleParts());
  if (!runtime) Fail("no engine");
  auto& engine = runtime->engine();
  engine.SetServerList(Servers(50));
  engine.SetState(Veilpath::VpnState::StateReady);

  ArrivalClock arrivals;
  std::unique_ptr<platform::rpc::Server> listener;
  const auto notify_endpoint = folder / "notify" / *ipc::ClientNotifyEndpointName(kSession);
  if (platform::rpc::Server::Create(notify_endpoint, {ipc::ClientNotifyInterface(arrivals)}, {}, listener))
    Fail("listener");
  std::thread listening([&] { listener->Serve(); });
  Veilpath::NotifierSettings notifier_settings;
  notifier_settings.Sessions = std::make_shared<OneSession>();
  notifier_settings.FolderOf = [&](uid_t) { return folder / "notify"; };
  runtime->InstallCallbacks(
      Veilpath::NotificationCallbacks(std::make_shared<Veilpath::ClientNotifier>(notifier_settings)));
  runtime->SetCallbacksInstalled(true);

  Veilpath::EngineSlot slot;
  slot.Install(std::move(runtime));
  Veilpath::CommandServerConfig config;
  config.Endpoint = folder / "TunnelHostEndpoint";
  config.Sessions = std::make_shared<OneSession>();
  std::unique_ptr<Veilpath::ServiceCommandServer> server;
  if (Veilpath::StartServiceCommandServer(std::move(config), slot, Veilpath::HostPaths(properties), server) != 0 ||
      !server->Resume()) {
    Fail("command server");
  }
  std::unique_ptr<ipc::ServiceSession> session;
  if (ipc::ServiceSession::Open(folder / "TunnelHostEndpoint", {}, session)) Fail("session");

  // 1. Status calls, then the same bytes over a raw socket.
  auto status = ipc::ZeroRecord<ipc::ServiceStatusRecord>();
  Durations calls;
  for (int i = -rounds / 10; i < rounds; ++i) {
    const auto start = Clock::now();
    if (!session->GetServiceStatus(status).Succeeded()) Fail("status call");
    if (i >= 0) calls.push_back(Clock::now() - start);
  }
  const Durations raw = bench::RawPingPong(folder / "raw", platform::rpc::kCallHeaderSize,
                                           platform::rpc::kReplyHeaderSize + sizeof(ipc::ServiceStatusRecord), rounds);

  // 2. State changes until each one's notification arrived.
  Durations notices;
  const int changes = std::max(100, rounds / 2);
  for (int i = 0; i < changes; ++i) {
    const auto start = Clock::now();
    engine.SetState(i % 2 == 0 ? Veilpath::VpnState::StateConnecting : Veilpath::VpnState::StateReady);
    const auto arrived = Clock::time_point(Clock::duration(arrivals.arrived.load()));
    if (arrived < start) Fail("a notification did not arrive");
    notices.push_back(arrived - start);
  }

  const auto call_median = Percentile(calls, 0.5);
  const auto raw_median = Percentile(raw, 0.5);
  const auto notice_median = Percentile(notices, 0.5);
  std::cout << std::fixed << std::setprecision(1);
  std::cout << "status call (1800-byte record), " << rounds << " calls:\n"
            << "  through the runtime  median " << Micros(call_median) << " us, p99 " << Micros(Percentile(calls, 0.99))
            << " us\n"
            << "  raw socket ping-pong median " << Micros(raw_median) << " us, p99 " << Micros(Percentile(raw, 0.99))
            << " us\n"
            << "  ratio (median) " << std::setprecision(2)
            << static_cast<double>(call_median.count()) / static_cast<double>(raw_median.count()) << "\n"
            << std::setprecision(1) << "engine change to notification at a listening client, " << changes
            << " changes:\n"
            << "  median " << Micros(notice_median) << " us, p99 " << Micros(Percentile(notices, 0.99)) << " us\n"
            << "  ratio to the raw ping-pong (median) " << std::setprecision(2)
            << static_cast<double>(notice_median.count()) / static_cast<double>(raw_median.count()) << "\n";

  session->Close();
  server->StopListening();
  slot.Shutdown();
  listener->StopListening();
  listening.join();
  Veilpath::SetEnvironment(nullptr);
  std::filesystem::remove_all(folder);
  return 0;
}

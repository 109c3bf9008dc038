/*
 * Times RPC calls and notifications between an engine, a command server and a listening client
 * that share this process, over sockets in a temporary folder. MeasureRpc builds the engine first,
 * then the notification listener, the command server and the session that calls it. Each kind of
 * call goes through Time, which interleaves it with raw round trips, while state changes are timed
 * from the engine to ArrivalClock. SpreadOf reduces the durations to percentiles, and a failed
 * step ends the process through Fail.
 */
#include "rpc_figures.h"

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
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>

namespace bench {
namespace {

using Clock = std::chrono::steady_clock;
using Durations = std::vector<std::chrono::nanoseconds>;

// OneSession and the name of the notification endpoint have to use the same session number,
// because the listener is created under that name.
constexpr std::uint32_t kSession = 7;
constexpr auto kArrivalBound = std::chrono::seconds(5);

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

// Notes when each state change arrives; the other notifications are answered only.
class ArrivalClock final : public ipc::ClientNotifyRoutines {
 public:
  std::uint32_t NotifyStateNotice(const ipc::StateNotice&) override { return 0; }
  std::uint32_t NotifyServiceStopping() override { return 0; }
  std::uint32_t NotifyServerListChanged() override { return 0; }
  std::uint32_t NotifyServerPinged(const ipc::ServerWireRecord&) override { return 0; }
  std::uint32_t NotifyErrorChanged(ipc::Enum16, ipc::Enum16) override { return 0; }
  std::uint32_t NotifyStateChanged(ipc::Enum16) override {
    // The time is read before the lock is taken, so waiting for the mutex isn't counted as
    // delivery time.
    const auto now = Clock::now();
    {
      const std::lock_guard lock(mutex_);
      arrivals_.push_back(now);
    }
    arrived_.notify_all();
    return 0;
  }
  std::uint32_t NotifyStatusChanged(const ipc::ServiceStatusRecord&) override { return 0; }
  std::uint32_t NotifyToaster(ipc::Enum16, std::wstring_view) override { return 0; }

  // When state change number `index` (from 0) arrived; none within the bound.
  std::optional<Clock::time_point> Arrival(std::size_t index) {
    std::unique_lock lock(mutex_);
    // The predicate also covers a notification that came before this call: index 0 with one stored
    // arrival returns at once. After the bound the result is empty, so a lost notification can't
    // hang the bench.
    if (!arrived_.wait_for(lock, kArrivalBound, [&] { return arrivals_.size() > index; })) return std::nullopt;
    return arrivals_[index];
  }

 private:
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<Clock::time_point> arrivals_;  // guarded by mutex_
};

// std::exit doesn't unwind the caller's stack, so failing halfway doesn't destroy a thread that is
// still joinable, which would call std::terminate.
[[noreturn]] void Fail(const std::string& what) {
  std::cerr << "bench_rpc: " << what << '\n';
  std::exit(1);
}

// Blocks until the engine's shutdown event, so the two engine threads given this body stay idle
// and add no work of their own to the timings.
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

// Entries as the back end sends them: an optimal location, then cities.
Veilpath::ServerList Servers(int count) {
  Veilpath::ServerList servers;
  for (int i = 0; i < count; ++i) {
    Veilpath::ServerEntry entry;
    entry.Id = i;
    entry.Name = L"gw" + std::to_wstring(i);
    entry.HostName = entry.Name + L".vpn.example";
    entry.LocationText = i == 0 ? L"Optimal location" : L"City " + std::to_wstring(i) + L", Country";
    entry.DisplayName = i == 0 ? entry.LocationText : L"City " + std::to_wstring(i);
    entry.Group = L"Europe";
    entry.Code = L"C" + std::to_wstring(i % 100);
    servers.push_back(entry);
  }
  return servers;
}

// Takes the list by value because it sorts it. The list must not be empty, since size() - 1 would
// wrap.
Spread SpreadOf(Durations times) {
  std::sort(times.begin(), times.end());
  const auto at = [&](double fraction) {
    // The index is rounded down, without interpolation: for 100 durations the median is at index
    // 49 (from 49.5) and the 99th percentile at 98 (from 98.01).
    const auto index = static_cast<std::size_t>(fraction * static_cast<double>(times.size() - 1));
    return static_cast<double>(times[index].count()) / 1000.0;
  };
  return {at(0.5), at(0.99)};
}

struct Compared {
  Spread measured;
  Spread baseline;
};

// `rounds` timed calls and as many raw round trips of `raw`, taken in turns
// of ten so that both see the same machine, after a tenth as many untimed.
Compared Time(int rounds, const std::function<bool()>& call, RawPingPong raw, const char* what) {
  Durations calls;
  Durations trips;
  const auto timed = [](Durations& times, bool keep, const std::function<bool()>& step, const char* failed) {
    const auto start = Clock::now();
    if (!step()) Fail(failed);
    if (keep) times.push_back(Clock::now() - start);
  };
  // A negative i marks the warm-up. With 1000 rounds i runs from -100 to 990, so ten turns are
  // dropped and a hundred kept, ten calls each. Turns are never split: 5 rounds still keep ten
  // calls.
  for (int i = -rounds / 10; i < rounds; i += 10) {
    for (int j = 0; j < 10; ++j) timed(calls, i >= 0, call, what);
    for (int j = 0; j < 10; ++j)
      timed(
          trips, i >= 0, [&raw] { return raw.Round(); }, "raw round trip");
  }
  return {SpreadOf(std::move(calls)), SpreadOf(std::move(trips))};
}

}  // namespace

RpcFigures MeasureRpc(int server_count, int rounds) {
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
  // Taken before the runtime moves into the slot, since the state changes further down still need
  // the engine.
  const auto engine = runtime->SharedEngine();
  engine->SetServerList(Servers(server_count));
  // Ready is set before the callbacks are installed, so that the first state change the listener
  // counts is the measuring loop's own.
  engine->SetState(Veilpath::VpnState::StateReady);

  ArrivalClock arrivals;
  std::unique_ptr<platform::rpc::Server> listener;
  const auto notify_endpoint = folder / "notify" / *ipc::ClientNotifyEndpointName(kSession);
  if (platform::rpc::Server::Create(notify_endpoint, {ipc::ClientNotifyInterface(arrivals)}, {}, listener)) {
    Fail("listener");
  }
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

  using platform::rpc::kCallHeaderSize;
  using platform::rpc::kReplyHeaderSize;
  RpcFigures figures;
  // The three baselines share this path. Each RawPingPong ends with its Time call and unlinks the
  // file; a leftover file would make the next bind fail.
  const auto raw = folder / "raw";
  auto status = ipc::ZeroRecord<ipc::ServiceStatusRecord>();
  const auto status_figures = Time(
      rounds, [&] { return session->GetServiceStatus(status).Succeeded(); },
      RawPingPong(raw, kCallHeaderSize, kReplyHeaderSize + sizeof(ipc::ServiceStatusRecord)), "status call");
  std::int32_t count = 0;
  const auto count_figures = Time(
      rounds, [&] { return session->GetServerCount(count).Succeeded(); },
      RawPingPong(raw, kCallHeaderSize, kReplyHeaderSize + 4), "count call");
  // The caller's array, as long as the list.
  std::vector<ipc::ServerWireRecord> servers(static_cast<std::size_t>(server_count));
  std::int32_t written = 0;
  // Long lists get a tenth of the rounds but at least 50: with 500 servers, 1000 rounds become 100
  // and 200 rounds become 50.
  const int list_rounds = server_count > 100 ? std::max(50, rounds / 10) : rounds;
  const auto list_figures = Time(
      list_rounds, [&] { return session->GetServerList(servers, written).Succeeded(); },
      RawPingPong(raw, kCallHeaderSize + 4, kReplyHeaderSize + 4 + servers.size() * sizeof(ipc::ServerWireRecord)),
      "list call");
  figures.status = status_figures.measured;
  figures.status_raw = status_figures.baseline;
  figures.count = count_figures.measured;
  figures.count_raw = count_figures.baseline;
  figures.list = list_figures.measured;
  figures.list_raw = list_figures.baseline;

  // State changes, each until its notification arrived.
  Durations notices;
  Durations holds;
  const int changes = std::max(100, rounds / 2);
  for (int i = 0; i < changes; ++i) {
    const auto start = Clock::now();
    // Alternating, starting from Ready, makes each call a real change, so change i can be paired
    // with arrival i.
    engine->SetState(i % 2 == 0 ? Veilpath::VpnState::StateConnecting : Veilpath::VpnState::StateReady);
    holds.push_back(Clock::now() - start);
    // Waiting here keeps one change in flight at a time. The arrival is stamped on the listener's
    // side, so a notice can be shorter than the hold when it lands before SetState returns.
    const auto arrived = arrivals.Arrival(static_cast<std::size_t>(i));
    if (!arrived) Fail("a notification did not arrive");
    notices.push_back(*arrived - start);
  }
  figures.notice = SpreadOf(std::move(notices));
  figures.set_state = SpreadOf(std::move(holds));

  // Callers stop before what they call: the session, the command server, the engine slot, and the
  // notification listener last. StopListening precedes the join because that thread is inside
  // Serve, and the folder with the sockets goes at the end.
  session->Close();
  server->StopListening();
  slot.Shutdown();
  listener->StopListening();
  listening.join();
  Veilpath::SetEnvironment(nullptr);
  std::filesystem::remove_all(folder);
  return figures;
}

}  // namespace bench

// The connect overhead: from the Connect call to Connected in the whole
// engine, against a bare openvpn reaching "Initialization Sequence
// Completed" with the same files, the same tun device and the same gateway
// in the same namespaces. Prints both medians, their ratio, the engine's
// time step by step, and what the steps it makes in-process cost as the
// stand-in programs' processes in the same run.
//
//   bench_connect [rounds]
#include "bench/connect/step_times.h"
#include "bench/connect/tool_times.h"
#include "bench/timing.h"
#include "platform/os/process.h"
#include "platform/os/wait.h"
#include "service/engine/connection/connection_parts.h"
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
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using Veilpath::bench::Median;
using Milliseconds = std::chrono::duration<double, std::milli>;
using namespace Veilpath;
using namespace Veilpath::testing;
using Veilpath::testing::OpenVpnGateway;

constexpr int kDefaultRounds = 21;
// The limit of each single wait, not of a round or of the whole run.
constexpr auto kBound = std::chrono::seconds(30);
// Figures of the programs, printed apart from the engine's steps.
constexpr std::string_view kToolRow = "tool: ";

// The engine's state as its StateChanged callback reports it.
class StateWatch {
 public:
  // The state changes under the lock, so a waiter cannot check the old value and then miss the
  // wake-up. Only the latest state is kept: one that is replaced before the waiter wakes is not
  // seen.
  void Set(VpnState state) {
    {
      const std::lock_guard lock(mutex_);
      state_ = state;
    }
    changed_.notify_all();
  }
  // Returns at once when the state already holds, and false after kBound. A caller therefore has
  // to know that the state it waits for is not left over from an earlier step; EngineConnect waits
  // for Connected and Ready in turn.
  bool WaitFor(VpnState state) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kBound, [&] { return state_ == state; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  VpnState state_ = VpnState::StateInitializing;
};

// Every round's figures in milliseconds, by name, in the order first added.
class Figures {
 public:
  // A linear search instead of a map keeps the rows in the order they were first added, which is
  // the order they are printed in. Adding "bare" with 40 and then with 42 leaves one row holding
  // both values.
  void Add(const std::string& name, double value) {
    auto found = std::find_if(rows_.begin(), rows_.end(), [&](const auto& row) { return row.first == name; });
    if (found == rows_.end()) found = rows_.insert(rows_.end(), {name, {}});
    found->second.push_back(value);
  }
  // A name that was never added gives an empty list, not an error.
  std::vector<double> Of(const std::string& name) const {
    const auto found = std::find_if(rows_.begin(), rows_.end(), [&](const auto& row) { return row.first == name; });
    return found == rows_.end() ? std::vector<double>() : found->second;
  }
  const std::vector<std::pair<std::string, std::vector<double>>>& rows() const { return rows_; }

 private:
  std::vector<std::pair<std::string, std::vector<double>>> rows_;
};

double Between(Clock::time_point from, Clock::time_point to) { return Milliseconds(to - from).count(); }

// The engine's steps of one connect that was Connected `total` ms after the
// Connect call.
void AddSteps(Figures& figures, double total, const std::map<std::string, std::vector<bench::StepSpan>>& spans) {
  // A step that is missing or ran twice throws, because the gaps between steps are only defined
  // when each has exactly one start and one end. The reference points into `spans`, which outlives
  // its use here.
  const auto one = [&](const char* step) -> const bench::StepSpan& {
    const auto found = spans.find(step);
    if (found == spans.end() || found->second.size() != 1) throw std::runtime_error(std::string("no one ") + step);
    return found->second.front();
  };
  // The policy steps may run any number of times, or not at all, so their spans are summed. They
  // fall within the time of openvpn's own start and are kept out of `parts`; otherwise the rest
  // would have them subtracted twice.
  double policy = 0;
  for (const char* step : {bench::kSavePolicy, bench::kSetPolicy}) {
    if (const auto found = spans.find(step); found != spans.end())
      for (const auto& span : found->second) policy += span.Milliseconds();
  }
  // Steps that were timed alternate with gaps between them: if the driver check ends at 5 ms and
  // the adapter step starts at 8 ms, the second part is 3 ms. The gaps after the adapter step and
  // between setting and verifying the name server are not listed, so they end up in the rest.
  const double parts[] = {
      one(bench::kDriverCheck).Milliseconds(),
      Between(one(bench::kDriverCheck).end, one(bench::kEnableAdapter).start),
      one(bench::kEnableAdapter).Milliseconds(),
      one(bench::kPlanStart).Milliseconds(),
      Between(one(bench::kPlanStart).end, one(bench::kSetDns).start),
      one(bench::kSetDns).Milliseconds(),
      one(bench::kVerifyDns).Milliseconds(),
  };
  figures.Add("driver check (the find, in-process)", parts[0]);
  figures.Add("state Connecting, connection files found", parts[1]);
  figures.Add("adapter enabled", parts[2]);
  figures.Add("openvpn start planned (links listed, in-process)", parts[3]);
  figures.Add("openvpn started to its \"Initialization Sequence Completed\" handled", parts[4]);
  // The leading spaces mark this row as a share of the one above it, not as a further step.
  figures.Add("  of it, DNS-client policy values saved and set (beside openvpn)", policy);
  figures.Add("name server set (netsh's command, in-process)", parts[5]);
  figures.Add("name server verified", parts[6]);
  // What the seven parts leave of the total: with a total of 300 ms and parts adding up to 280 ms,
  // the rest is 20 ms.
  double rest = total;
  for (const double part : parts) rest -= part;
  figures.Add("the rest (configuration read, threads, status, callbacks)", rest);
}

// One engine connect: the Connect call to StateConnected, then the tools
// timed while the tunnel is up, then a disconnect.
void EngineConnect(EngineRuntime& runtime, StateWatch& watch, bench::StepTimes& times, Figures* figures,
                   const std::filesystem::path& program_folder) {
  // Drops the spans of the connect before. The uncounted first connect never takes its own, and
  // without this the next one would find two spans for a step and throw.
  times.Take();
  const auto start = Clock::now();
  if (!runtime.engine().Connection()->BeginConnectToServer(7)) throw std::runtime_error("connect refused");
  // BeginConnectToServer only starts the connect; its end is seen through the StateChanged
  // callback, which feeds the watch.
  if (!watch.WaitFor(VpnState::StateConnected)) throw std::runtime_error("the engine did not connect");
  const double elapsed = Milliseconds(Clock::now() - start).count();
  // Without figures the connect and disconnect still run in full, but nothing is recorded and the
  // tools are not measured.
  if (figures) {
    figures->Add("engine", elapsed);
    AddSteps(*figures, elapsed, times.Take());
    // Measured after `elapsed` was taken, so the tools' own time is not in the engine's figure.
    const auto tools = bench::MeasureTools(program_folder, "Veilpath", OpenVpnGateway::kTunnelAddress);
    figures->Add(std::string(kToolRow) + "tapinstall find kzrTap", tools.driver_find);
    figures->Add(std::string(kToolRow) + "the launcher's own start before openvpn's", tools.launcher);
    figures->Add(std::string(kToolRow) + "netsh interface ipv4 set dnsservers ...", tools.netsh_set_dns);
  }
  runtime.engine().Connection()->BeginDisconnectFromServer();
  // Ready has to be back before the next connect, and before a bare openvpn takes over the same
  // tun device.
  if (!watch.WaitFor(VpnState::StateReady)) throw std::runtime_error("the engine did not disconnect");
  auto& connection = dynamic_cast<OpenVpnStackProvider&>(*runtime.engine().Connection());
  // Ready alone does not show that the thread reading openvpn's output has ended, so it is waited
  // for as well, to keep it from running on into the next measurement. No handle means there is
  // nothing to wait for.
  if (const auto reader = connection.ReaderThread()) {
    platform::os::WaitOne(reader, kBound, platform::os::RealClock::Instance());
  }
}

// One bare openvpn with the engine's files on the engine's tun device.
double BareConnect(const std::filesystem::path& files) {
  // The device is brought up before the clock starts, so the cost of the ip command is not in the
  // bare figure. The files read below come from the engine's data folder, so an engine connect has
  // to have run first.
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
  // The output is collected until the marker appears, even when it is split over several reads. If
  // a read times out or the pipe closes, the exception carries all output so far, which shows how
  // far openvpn came.
  while (output.find("Initialization Sequence Completed") == std::string::npos) {
    const auto read = spawned.output.ReadFor(buffer, kBound);
    if (read.status != platform::os::ReadStatus::kData) throw std::runtime_error("openvpn ended:\n" + output);
    output.append(reinterpret_cast<const char*>(buffer), read.bytes);
  }
  // Taken before openvpn is stopped and the device set down, so neither counts. Both have to be
  // done before returning, because the next engine connect uses the same device.
  const double elapsed = Milliseconds(Clock::now() - start).count();
  spawned.process->Terminate(std::chrono::seconds(5), platform::os::RealClock::Instance());
  Veilpath::testing::RunChecked("/usr/sbin/ip", {"link", "set", "Veilpath", "down"});
  return elapsed;
}

}  // namespace

int main(int argc, char** argv) {
  // A count of 0 or text that is no number becomes 1 round.
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : kDefaultRounds;
  // A machine that cannot run the gateway counts as a skip with exit code 0, not as a failure; the
  // same goes for the network namespace below.
  if (const auto why_not = OpenVpnGateway::Unavailable(); !why_not.empty()) {
    std::printf("connect: skipped, %s\n", why_not.c_str());
    return 0;
  }
  // Declared before the engine and the gateway, so the folders are removed only after both are
  // gone.
  const Veilpath::testing::TempFolder program, data, root;
  const Veilpath::testing::ScopedEnvironmentVariable private_root("VEILPATH_ROOT", root.path().string());
  InstallEngineTools(program.path(), VEILPATH_TOOLS_FOLDER);
  if (!UsePrivateResolvConf(root.path() / "resolv.conf")) return 1;
  auto environment = std::make_shared<FakeEnvironment>();
  // The folder names end in a slash. BareConnect later reads the connection files from the
  // "Veilpath" folder inside this data folder.
  environment->SetFolder(L"ProgramFolder", program.path().wstring() + L"/");
  environment->SetFolder(L"DataFolder", data.path().wstring() + L"/");

  std::string why_not;
  const auto space = Veilpath::testing::NetworkNamespace::Create(why_not);
  if (!space) {
    std::printf("connect: skipped, %s\n", why_not.c_str());
    return 0;
  }
  // Declared after the namespace it runs in, so it is destroyed before it.
  const OpenVpnGateway gateway(*space);
  Figures figures;
  bench::StepTimes times;
  // The engine and each bare openvpn run inside this one call, so both reach the gateway over the
  // same network.
  space->Run([&] {
    Veilpath::testing::ScriptableBackend backend;
    ScriptGatewayBackend(backend, gateway, {OpenVpnGateway::kPassword});
    const RemoteParties remote = LoopbackRemote(backend);
    EngineParts parts = AssembleEngineParts(remote);
    auto connection = std::make_shared<ConnectionConfig>();
    connection->LoadBalancedGatewayHost = remote.LoadBalancedGatewayHost;
    // The real steps wrapped with timers. The wrappers hold a reference to `times`, which is
    // declared outside this block and so outlives the runtime.
    connection->Steps = bench::TimedSteps(times);
    AddConnectionParts(parts, std::move(connection));
    auto runtime = CreateEngineRuntime(environment, std::move(parts));
    if (!runtime) throw std::runtime_error("the engine did not start");
    StateWatch watch;
    EngineCallbacks callbacks;
    // The callback refers to `watch`, which is declared after the runtime and would be destroyed
    // before it; the runtime is therefore shut down explicitly at the end of this block.
    callbacks.StateChanged = [&watch](VpnState state) { watch.Set(state); };
    runtime->InstallCallbacks(std::move(callbacks));
    // Asked by polling, because the engine may have become ready before the callback was
    // installed, and then no StateChanged would report it.
    if (!Eventually([&] { return runtime->GetStatus().State == VpnState::StateReady; }, kBound)) {
      throw std::runtime_error("the engine did not become ready");
    }
    // Brings the watch in line with the status just read, since it starts as StateInitializing and
    // may have missed the change.
    watch.Set(VpnState::StateReady);
    // The first connect installs the adapter and downloads the files: not counted.
    EngineConnect(*runtime, watch, times, nullptr, program.path());
    // Each goes first in every other round: neither always follows the other's end.
    for (int round = 0; round < rounds; ++round) {
      // Round 0 runs bare and then engine, round 1 engine and then bare. With the default 21
      // rounds, bare goes first in 11 and the engine in 10.
      if (round % 2 == 0) figures.Add("bare", BareConnect(data.path() / "Veilpath"));
      EngineConnect(*runtime, watch, times, &figures, program.path());
      if (round % 2 == 1) figures.Add("bare", BareConnect(data.path() / "Veilpath"));
    }
    ShutdownEngineRuntime(runtime);
  });
  InstallEngineLogEnvironment(nullptr);
  const auto engines = figures.Of("engine");
  const auto bares = figures.Of("bare");
  std::vector<double> round_ratios;
  // The same index means the same round in both lists: each round adds one value to each, and the
  // uncounted first connect adds none.
  for (std::size_t round = 0; round < engines.size() && round < bares.size(); ++round) {
    round_ratios.push_back(engines[round] / bares[round]);
  }
  const double engine = Median(engines);
  const double bare = Median(bares);
  std::printf("connect: medians of %d rounds\n", rounds);
  std::printf("connect: engine, Connect call to Connected:                        %6.1f ms\n", engine);
  std::printf("connect: bare openvpn, start to Initialization Sequence Completed: %6.1f ms\n", bare);
  // The two ratios can differ. With engine times 200, 300, 400 and bare times 200, 100, 150 the
  // medians give 300 / 150 = 2.00, while the rounds' ratios 1.00, 3.00 and 2.67 have the median
  // 2.67.
  std::printf("connect: ratio engine / bare openvpn: %.2f (the rounds' own ratios: median %.2f)\n", engine / bare,
              Median(round_ratios));
  // Each row gets its own median, so the printed steps need not add up exactly to the engine's
  // median.
  const auto print_rows = [&](const char* heading, bool tools) {
    std::printf("connect: %s\n", heading);
    for (const auto& [name, values] : figures.rows()) {
      // Leaves out the two totals, which are printed above, and the rows of the other group: the
      // prefix has to be present when tools are asked for and absent when they are not.
      if (name == "engine" || name == "bare" || name.starts_with(kToolRow) != tools) continue;
      // The prefix only sorts the rows and is cut off here by moving the start of the text: "tool:
      // " is 6 characters, so "tool: tapinstall find kzrTap" prints from "tapinstall" on.
      std::printf("connect:   %-72s %6.1f ms\n", name.c_str() + (tools ? kToolRow.size() : 0), Median(values));
    }
  };
  print_rows("the engine's time, step by step:", false);
  print_rows("the in-process steps as the programs' processes, in the same run:", true);
  return 0;
}

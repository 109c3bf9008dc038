// The idle service: TunnelHost, installed by cmake --install, Ready against
// the demo back end with a 2,000-entry location list. Its resident memory
// once Ready against the baseline program (bench_idle_baseline: libcurl and
// OpenSSL making the same POST, then idling) and against the same service
// with the demo's 2 entries, all in the same run; the service's memory once a
// client read the whole list; wake-ups (context switches of all its threads)
// per second over an idle minute. Needs root, /dev/net/tun and openvpn.
//
//   bench_idle [idle seconds (60)]
#include "ipc/command_client.h"
#include "platform/os/process.h"
#include "tests/fixtures/demo/demo_system.h"
#include "tests/fixtures/temp_folder.h"
#include "tests/service/engine/engine_installation.h"

#include <array>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace {

using namespace Veilpath::testing;
using std::chrono::seconds;

// Numbered locations only; the list also gets the "Optimal location" entry, so it holds 2,001.
constexpr int kListSize = 2000;
// Waited before memory is read, so that the work of starting up or of answering a client has died
// down.
constexpr auto kSettle = seconds(10);

// One number of a /proc status file ("VmRSS:	  19000 kB" gives 19000).
long StatusValue(const std::filesystem::path& status, const std::string& key) {
  // A file that cannot be opened gives no lines, so the result is 0, as for a key that is not
  // there. A thread that ends between being listed and being read therefore adds nothing.
  std::ifstream file(status);
  for (std::string line; std::getline(file, line);) {
    // The match is at the start of the line and includes the colon, so "voluntary_ctxt_switches"
    // does not pick up the "nonvoluntary_ctxt_switches" line.
    if (!line.starts_with(key + ":")) continue;
    std::istringstream words(line.substr(key.size() + 1));
    long value = 0;
    words >> value;
    return value;
  }
  return 0;
}

// Context switches of every thread of the process so far, and its threads.
struct Switches {
  long count = 0;
  int threads = 0;
};
Switches CountSwitches(std::uint32_t pid) {
  Switches switches;
  // Lists living threads only; the counts of a thread that has ended are gone from here. Throws
  // when the process itself no longer exists.
  for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task")) {
    switches.count += StatusValue(task.path() / "status", "voluntary_ctxt_switches") +
                      StatusValue(task.path() / "status", "nonvoluntary_ctxt_switches");
    ++switches.threads;
  }
  return switches;
}

// Open gives a true value on failure. The record then stays all zero, so a service that does not
// answer yet reads as State 0 and WaitReady goes on polling.
ipc::ServiceStatusRecord ServiceStatus(const DemoFolders& folders) {
  auto status = ipc::ZeroRecord<ipc::ServiceStatusRecord>();
  std::unique_ptr<ipc::ServiceSession> session;
  if (!ipc::ServiceSession::Open(folders.Endpoint(), {.connect = std::chrono::milliseconds(500)}, session)) {
    session->GetServiceStatus(status);
  }
  return status;
}

// A service Ready with a list of `entries` locations (the demo's own when 0).
struct IdleService {
  // Each service gets folders of its own, so that two can run side by side in one bench.
  IdleService(const std::filesystem::path& folder, int entries) : folders{folder / "demo", folder / "opt/veilpath"} {
    InstallProgramFolder(VEILPATH_CMAKE, VEILPATH_BUILD_DIR, folders.program);
    system = std::make_unique<DemoSystem>(folders);
    if (entries > 0) {
      ScriptedSettings settings;
      // Id 0 comes on top of the numbered entries: 2,000 entries make 2,001 servers.
      settings.servers.push_back({.id = 0, .location = "Optimal location", .host = "gw.vpn.test", .ports = {1194}});
      for (int id = 1; id <= entries; ++id) {
        // Id 123 becomes "City 123, Country" at gw123.vpn.test with the code C23; codes repeat
        // after every hundred entries.
        settings.servers.push_back({.id = id,
                                    .location = "City " + std::to_string(id) + ", Country",
                                    .host = "gw" + std::to_string(id) + ".vpn.test",
                                    .ports = {1194, 443},
                                    .group = "Europe",
                                    .code = "C" + std::to_string(id % 100)});
      }
      // Must be set before StartService, so that the service's first list request already gets the
      // long list.
      system->Backend().Answer(ScriptableBackend::kVeilpathPath, VeilpathAnswer(2, settings));
    }
    if (!system->StartService()) throw std::runtime_error("TunnelHost did not start");
  }

  bool WaitReady() const {
    // 300 tries with 100 ms between them wait about 30 seconds, and longer when opening a session
    // is slow. State 2 is Ready.
    for (int tries = 0; tries < 300; ++tries) {
      if (ServiceStatus(folders).State == 2) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }

  [[nodiscard]] std::uint32_t Pid() const { return system->Service()->id(); }

  // Declared before the system that is built from it, so it is also destroyed after it.
  DemoFolders folders;
  std::unique_ptr<DemoSystem> system;
};

// The baseline program, making the POST `service` made for its list.
std::shared_ptr<platform::os::Process> StartBaseline(const IdleService& service, const std::filesystem::path& folder) {
  const auto bodies = service.system->Backend().Bodies(ScriptableBackend::kVeilpathPath);
  // Guards back() below, which must not be called on an empty vector. The service has to be Ready
  // before this function is called.
  if (bodies.empty()) throw std::runtime_error("the service made no list request");
  const auto body = folder / "list-request.bin";
  // The temporary stream closes at the end of this statement, so the file is complete before the
  // program that reads it starts.
  std::ofstream(body, std::ios::binary) << bodies.back();
  platform::os::SpawnedProcess spawned;
  service.system->RunInServiceSpace([&] {
    spawned = platform::os::Process::Spawn(
        {.program = VEILPATH_IDLE_BASELINE,
         .arguments = {"https://localhost:" + std::to_string(service.system->Backend().BackendPort()) +
                           ScriptableBackend::kVeilpathPath,
                       service.system->Backend().CaFile(), body.string()}});
  });
  std::array<std::byte, 256> buffer{};
  // When the start failed, an empty result stands in for the read. The buffer is zeroed, so the
  // check below then throws and no null process is returned.
  const auto read = spawned.process ? spawned.output.ReadFor(buffer, std::chrono::seconds(30))
                                    : decltype(spawned.output.ReadFor(buffer, {})){};
  const std::string said(reinterpret_cast<const char*>(buffer.data()), read.bytes);
  // The program prints "ready" only once it holds the whole answer, so passing this check means it
  // is idling with the list in memory. A failed request or silence ends in the exception.
  if (!said.starts_with("ready ")) throw std::runtime_error("the baseline program said: " + said);
  return spawned.process;
}

// A client's reading of the whole list, into an array as long as it.
int ReadWholeList(const DemoFolders& folders, int entries) {
  std::unique_ptr<ipc::ServiceSession> session;
  // Sized by the caller, who must count the "Optimal location" entry too.
  std::vector<ipc::ServerWireRecord> servers(static_cast<std::size_t>(entries));
  std::int32_t written = 0;
  // A true value from Open means failure, and the || then skips the call on a session that was not
  // opened. Both failures give 0 locations read.
  if (ipc::ServiceSession::Open(folders.Endpoint(), {}, session) ||
      !session->GetServerList(servers, written).Succeeded()) {
    return 0;
  }
  return written;
}

}  // namespace

int main(int argc, char** argv) {
  int idle_seconds = 60;
  // An argument that is not a number leaves the 60 seconds in place.
  if (argc > 1) std::from_chars(argv[1], argv[1] + std::strlen(argv[1]), idle_seconds);
  if (const auto why_not = DemoSystem::Unavailable(); !why_not.empty()) {
    std::printf("skipped: %s\n", why_not.c_str());
    return 0;
  }
  // Declared before the services so that it is destroyed after them, when they no longer use the
  // folders in it.
  TempFolder temp;
  IdleService baseline(temp.path() / "baseline", 0);
  IdleService large(temp.path() / "large", kListSize);
  if (!baseline.WaitReady() || !large.WaitReady()) {
    std::printf("a service did not become Ready\n");
    return 1;
  }
  // Sends its request to the large service's back end, so it holds the same 2,001 locations that
  // service was given.
  const auto baseline_program = StartBaseline(large, temp.path());
  std::this_thread::sleep_for(kSettle);
  const auto rss = [](std::uint32_t pid) { return StatusValue("/proc/" + std::to_string(pid) + "/status", "VmRSS"); };
  const long baseline_rss = rss(baseline.Pid());
  const long large_rss = rss(large.Pid());
  const long program_rss = rss(baseline_program->id());

  // Both services are counted around the same sleep, so the load of the machine weighs on both. No
  // client calls them in between, as that would add wake-ups.
  const auto baseline_start = CountSwitches(baseline.Pid());
  const auto large_start = CountSwitches(large.Pid());
  std::this_thread::sleep_for(seconds(idle_seconds));
  const auto baseline_end = CountSwitches(baseline.Pid());
  const auto large_end = CountSwitches(large.Pid());
  const auto per_second = [idle_seconds](const Switches& start, const Switches& end) {
    // From 1,200 to 1,320 switches over 60 seconds gives 2 per second.
    return static_cast<double>(end.count - start.count) / idle_seconds;
  };
  const double baseline_wakeups = per_second(baseline_start, baseline_end);
  const double large_wakeups = per_second(large_start, large_end);
  // Comes after the idle minute so that the call is not counted in it, and before the last memory
  // reading, which is to show what the call leaves behind. The one more is for the "Optimal
  // location" entry.
  const int read = ReadWholeList(large.folders, kListSize + 1);
  std::this_thread::sleep_for(kSettle);
  const long after_list_rss = rss(large.Pid());
  // The program pauses in an endless loop and does not end by itself. Its memory was read earlier,
  // so it is no longer needed.
  baseline_program->RequestStop();

  const auto ratio = [](long part, long whole) { return static_cast<double>(part) / static_cast<double>(whole); };
  std::printf("idle TunnelHost, Ready, %d s idle\n", idle_seconds);
  std::printf("%-40s %12s %12s %8s\n", "figure", "measured", "baseline", "ratio");
  std::printf("%-40s %9ld kB %9ld kB %8.2f\n", "memory, 2,000 entries / libcurl program", large_rss, program_rss,
              ratio(large_rss, program_rss));
  std::printf("%-40s %9ld kB %9ld kB %8.2f\n", "memory, 2,000 entries / 2 entries", large_rss, baseline_rss,
              ratio(large_rss, baseline_rss));
  std::printf("%-40s %9ld kB %9ld kB %8.2f\n", "memory once the list was read / program", after_list_rss, program_rss,
              ratio(after_list_rss, program_rss));
  std::printf("%-40s %12.3f %12.3f %8s\n", "wake-ups per second, 2,000 / 2 entries", large_wakeups, baseline_wakeups,
              baseline_wakeups > 0 ? std::to_string(large_wakeups / baseline_wakeups).c_str() : "-");
  std::printf("%-40s %12d %12d\n", "threads, 2,000 / 2 entries", large_end.threads, baseline_end.threads);
  // Sets the count the service reports beside the number a client received; a failed read shows as
  // 0.
  std::printf("%-40s %12d %12d\n", "locations listed, read by a client", ServiceStatus(large.folders).ServerCount,
              read);
  return 0;
}

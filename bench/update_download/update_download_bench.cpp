// A 64 MiB signed setup over loopback HTTPS: DownloadToTempWithProgress (the
// body streamed to a private file, then its signature fetched and checked)
// against platform/http reading the same body into memory, in one run, as a
// ratio of their times, with each one's peak growth of resident memory: all
// of it (the check maps the file, whose pages count) and the anonymous part
// alone (what the program itself holds). The server runs in a child process,
// so that its copy of the body is not counted.
//
//   bench_update_download [rounds]
#include "bench/timing.h"
#include "client/app/update/update_downloads.h"
#include "platform/http/request.h"
#include "platform/os/utf8.h"
#include "tests/fixtures/loopback_server.h"
#include "tests/fixtures/signed_content.h"
#include "tests/fixtures/temp_folder.h"
#include "tests/fixtures/test_pki.h"
#include "tests/kzr/base/test_signer.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using Veilpath::bench::Median;
using Veilpath::testing::TestPki;

constexpr std::size_t kSetupBytes = std::size_t{64} << 20;
constexpr char kSetupPath[] = "/dl/quorv_veilpath_setup";

// A field of /proc/self/status in KiB.
std::int64_t StatusKiB(const std::string& field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with(field + ":")) return std::atoll(line.c_str() + field.size() + 1);
  }
  return 0;
}

struct Figures {
  double seconds = 0;
  double peak_mib = 0;       // VmHWM over VmRSS at the start
  double anon_peak_mib = 0;  // RssAnon's sampled peak over its start
};

// Runs `work` with the peak resident size reset and the anonymous part sampled.
template <typename Work>
Figures Measure(Work work) {
  std::ofstream("/proc/self/clear_refs") << "5";  // resets VmHWM
  const std::int64_t rss = StatusKiB("VmRSS");
  const std::int64_t anon = StatusKiB("RssAnon");
  std::atomic<bool> done{false};
  std::int64_t anon_peak = anon;
  std::thread sampler([&] {
    while (!done.load()) {
      anon_peak = std::max(anon_peak, StatusKiB("RssAnon"));
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  const auto start = Clock::now();
  work();
  const auto elapsed = Clock::now() - start;
  done = true;
  sampler.join();
  anon_peak = std::max(anon_peak, StatusKiB("RssAnon"));
  return {std::chrono::duration<double>(elapsed).count(), static_cast<double>(StatusKiB("VmHWM") - rss) / 1024,
          static_cast<double>(anon_peak - anon) / 1024};
}

// Serves the signed setup from a child process until the parent closes `hold`.
pid_t StartServer(const TestPki& pki, const Veilpath::testing::TestSigner& signer, const std::string& setup,
                  std::uint16_t& port) {
  int ports[2];
  int hold[2];
  if (::pipe(ports) != 0 || ::pipe(hold) != 0) return -1;
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(ports[0]);
    ::close(hold[1]);
    Veilpath::testing::LoopbackServer server(pki.Valid());
    Veilpath::testing::PublishSigned(server, signer, kSetupPath, setup);
    const std::uint16_t bound = server.Port();
    static_cast<void>(::write(ports[1], &bound, sizeof bound));
    char ignored = 0;
    static_cast<void>(::read(hold[0], &ignored, 1));
    std::_Exit(0);
  }
  ::close(ports[1]);
  ::close(hold[0]);
  if (::read(ports[0], &port, sizeof port) != sizeof port) return -1;
  ::close(ports[0]);
  return child;  // hold[1] stays open in this process until it ends
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  const TestPki pki;
  const Veilpath::testing::TestSigner signer;
  const Veilpath::testing::TempFolder temp;
  std::string setup(kSetupBytes, '\0');
  std::mt19937_64 random(7);
  for (auto& byte : setup) byte = static_cast<char>(random());
  std::uint16_t port = 0;
  const pid_t server = StartServer(pki, signer, setup, port);
  if (server <= 0) {
    std::cerr << "the loopback server did not start\n";
    return 1;
  }
  setup.clear();
  setup.shrink_to_fit();

  const auto key_file = temp.path() / "veilpath-sign.pub";
  signer.WritePublicKey(key_file);
  ClientDeployment deployment;
  deployment.CaFile = platform::os::WideFromUtf8(pki.CaFile());
  ClientWords words;
  UpdateDownloads downloads({.deployment = deployment,
                             .config_file = temp.path() / "veilpath.cfg",
                             .check = SignatureCheck(key_file),
                             .stop = platform::os::Event::Create(platform::os::ResetMode::kManual, false),
                             .limits = {}},
                            words);
  const std::wstring address = L"localhost:" + std::to_wstring(port) + L"/dl/quorv_veilpath_setup";

  platform::http::Request request;
  request.host = "localhost";
  request.port = port;
  request.path = kSetupPath;
  request.secure = true;
  request.ca_file = pki.CaFile();
  request.timeouts = {.total = std::chrono::minutes(5)};

  std::vector<Figures> streamed;
  std::vector<Figures> in_memory;
  bool failed = false;
  for (int round = 0; round < rounds; ++round) {
    in_memory.push_back(Measure([&] {
      const auto result = platform::http::Perform(request);
      failed |= !result.ok() || result.answer.size() != kSetupBytes;
    }));
    streamed.push_back(Measure([&] { failed |= downloads.DownloadToTempWithProgress(address) != 0; }));
    std::filesystem::remove_all(downloads.SetupFile().parent_path());
  }
  ::kill(server, SIGTERM);
  ::waitpid(server, nullptr, 0);
  if (failed) {
    std::cerr << "a download failed\n";
    return 1;
  }
  const auto median = [](const std::vector<Figures>& runs, double Figures::*field) {
    std::vector<double> values;
    for (const auto& run : runs) values.push_back(run.*field);
    return Median(values);
  };
  std::cout << std::fixed << std::setprecision(2) << "64 MiB signed setup over loopback HTTPS, median of " << rounds
            << " rounds\n"
            << "  platform/http into memory:        " << median(in_memory, &Figures::seconds) << " s, peak resident +"
            << median(in_memory, &Figures::peak_mib) << " MiB (anonymous +"
            << median(in_memory, &Figures::anon_peak_mib) << " MiB)\n"
            << "  DownloadToTempWithProgress+check: " << median(streamed, &Figures::seconds) << " s, peak resident +"
            << median(streamed, &Figures::peak_mib) << " MiB (anonymous +" << median(streamed, &Figures::anon_peak_mib)
            << " MiB)\n"
            << "  time ratio (streamed / in memory): "
            << median(streamed, &Figures::seconds) / median(in_memory, &Figures::seconds) << "\n";
  return 0;
}

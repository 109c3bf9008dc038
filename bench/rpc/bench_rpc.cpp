// The local RPC runtime with the service's procedures and senders, at 50 and
// 2,000 servers, its threads pinned to one CPU and to two: a status call
// (procedure 13), the server count (11) and the list (12), each against a raw
// Unix-socket ping-pong of the same bytes in the same process; the time from
// an engine change to its notification at a listening client, and how long
// SetState holds the engine's thread. Each configuration runs in a child
// process of its own, pinned before it starts a thread.
//
//   bench_rpc [rounds (2000)]
#include "rpc_figures.h"

#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <vector>

namespace {

struct Configuration {
  int cpus = 1;
  int servers = 50;
};

// The first `count` CPUs this process may run on; none when it has fewer.
std::optional<cpu_set_t> FirstCpus(int count) {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (::sched_getaffinity(0, sizeof(allowed), &allowed) != 0) return std::nullopt;
  cpu_set_t chosen;
  CPU_ZERO(&chosen);
  int taken = 0;
  for (std::size_t cpu = 0; cpu < CPU_SETSIZE && taken < count; ++cpu) {
    if (!CPU_ISSET(cpu, &allowed)) continue;
    CPU_SET(cpu, &chosen);
    ++taken;
  }
  if (taken < count) return std::nullopt;
  return chosen;
}

// Measures one configuration in a child process; none when it failed.
std::optional<bench::RpcFigures> MeasureInChild(const Configuration& configuration, int rounds) {
  const auto cpus = FirstCpus(configuration.cpus);
  int channel[2] = {-1, -1};
  if (!cpus || ::pipe(channel) != 0) return std::nullopt;
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(channel[0]);
    if (::sched_setaffinity(0, sizeof(*cpus), &*cpus) != 0) ::_exit(2);
    const bench::RpcFigures figures = bench::MeasureRpc(configuration.servers, rounds);
    const bool sent = ::write(channel[1], &figures, sizeof(figures)) == static_cast<ssize_t>(sizeof(figures));
    ::_exit(sent ? 0 : 3);
  }
  ::close(channel[1]);
  bench::RpcFigures figures;
  const bool received = child > 0 && ::read(channel[0], &figures, sizeof(figures)) == sizeof(figures);
  ::close(channel[0]);
  int status = 0;
  if (child > 0) ::waitpid(child, &status, 0);
  if (!received || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return figures;
}

void PrintRatio(const char* figure, const Configuration& c, const bench::Spread& measured,
                const bench::Spread& baseline, const char* goal) {
  std::printf("%-14s %4d %7d %10.1f %10.1f %10.1f %7.2f %6s\n", figure, c.cpus, c.servers, measured.p50, measured.p99,
              baseline.p50, measured.p50 / baseline.p50, goal);
}

void PrintPlain(const char* figure, const Configuration& c, const bench::Spread& measured, const char* goal) {
  std::printf("%-14s %4d %7d %10.1f %10.1f %10s %7s %6s\n", figure, c.cpus, c.servers, measured.p50, measured.p99, "-",
              "-", goal);
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(100, std::atoi(argv[1])) : 2000;
  const Configuration configurations[] = {{1, 50}, {1, 2000}, {2, 50}, {2, 2000}};
  std::printf("%-14s %4s %7s %10s %10s %10s %7s %6s\n", "figure", "cpus", "servers", "p50 us", "p99 us", "raw p50",
              "ratio", "goal");
  int failed = 0;
  for (const auto& configuration : configurations) {
    const auto figures = MeasureInChild(configuration, rounds);
    if (!figures) {
      std::printf("%d CPU(s), %d servers: not measured\n", configuration.cpus, configuration.servers);
      ++failed;
      continue;
    }
    PrintRatio("status (13)", configuration, figures->status, figures->status_raw, "1.5");
    PrintRatio("count (11)", configuration, figures->count, figures->count_raw, "1.5");
    PrintRatio("list (12)", configuration, figures->list, figures->list_raw, "3");
    PrintPlain("notification", configuration, figures->notice, "p99<1ms");
    PrintPlain("SetState holds", configuration, figures->set_state, "-");
  }
  return failed == 0 ? 0 : 1;
}

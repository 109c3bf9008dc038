/*
 * Tests adapter listing and ping against interfaces of its own making. The parent forks a child,
 * which moves into a new network namespace, builds its interfaces with the ip tool and runs the
 * checks there, so the machine's own network stays as it was. The child sends the names of failed
 * checks through a pipe, and an empty text means success. The parent reads the pipe to its end,
 * then collects the exit code and skips if the namespace was refused.
 */
#include "kzr/ip/adapter_enumerator.h"
#include "kzr/ip/ip_status.h"
#include "kzr/ip/ping.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/if_tun.h>
#include <net/if.h>
#include <sched.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace ip {
namespace {

constexpr const char* kAlias = "quorv! Veilpath TAP Adapter v3";
// Exit code that tells the parent to skip the test instead of failing it.
constexpr int kCannotRun = 77;

std::string IpTool() {
  for (const char* path : {"/usr/sbin/ip", "/sbin/ip"}) {
    if (std::filesystem::exists(path)) return path;
  }
  return {};
}

bool RunIp(const std::string& tool, std::vector<std::string> arguments) {
  // The tool's name goes in before any pointer is taken: an insertion afterwards could move the
  // strings and leave argv dangling.
  arguments.insert(arguments.begin(), tool);
  std::vector<char*> argv;
  for (auto& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  // The spawned process inherits the caller's network namespace, so in the child the command
  // changes the private one only.
  if (::posix_spawn(&pid, tool.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return false;
  int status = 0;
  return ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The result points into `adapters` and is valid only while that vector is unchanged; null means
// no such name.
const adapter* Find(const std::vector<adapter>& adapters, const wchar_t* name) {
  const auto found =
      std::find_if(adapters.begin(), adapters.end(), [&](const adapter& a) { return a.friendly_name == name; });
  return found == adapters.end() ? nullptr : &*found;
}

bool Has(const adapter& entry, const address& value) {
  const auto& list = entry.unicast_addresses;
  return std::find(list.begin(), list.end(), value) != list.end();
}

// Runs in the child, inside its own network namespace; returns what failed.
std::string CheckInPrivateNamespace(const std::string& tool) {
  // vp0 stays attached to this descriptor, so its carrier is on (running);
  // nothing reads it, so what it is sent goes unanswered.
  const int tun = ::open("/dev/net/tun", O_RDWR | O_CLOEXEC);
  ifreq request{};
  // The request was zeroed and at most IFNAMSIZ - 1 bytes are copied, so the name stays
  // terminated.
  request.ifr_flags = IFF_TUN | IFF_NO_PI;
  std::strncpy(request.ifr_name, "vp0", IFNAMSIZ - 1);
  if (tun < 0 || ::ioctl(tun, TUNSETIFF, &request) != 0) return "tun device not created";
  // A new namespace starts with lo down, and echoes to an own address travel over it. "nodad"
  // makes the IPv6 address usable at once, without duplicate address detection. vp1 gets no alias
  // and is never brought up, to serve as the counterpart of vp0.
  const std::vector<std::vector<std::string>> setup = {
      {"link", "set", "lo", "up"},
      {"link", "set", "vp0", "alias", kAlias},
      {"addr", "add", "10.77.0.1/24", "dev", "vp0"},
      {"-6", "addr", "add", "2001:db8:77::1/64", "dev", "vp0", "nodad"},
      {"link", "set", "vp0", "up"},
      {"tuntap", "add", "vp1", "mode", "tun"},
  };
  for (const auto& command : setup) {
    if (!RunIp(tool, command)) return "ip " + command[0] + " " + command[1] + " failed";
  }
  std::string failures;
  // Collects failures as text, because a gtest assertion failing in the forked child wouldn't
  // reach the parent's results.
  const auto check = [&](bool ok, const char* what) {
    if (!ok) failures += std::string(what) + "; ";
  };

  adapter_enumerator enumerator;
  std::vector<adapter> adapters;
  check(enumerator.find_first() == 0, "find_first");
  for (adapter entry; enumerator.fill_adapter(entry) == 0;) adapters.push_back(entry);
  const adapter* tap = Find(adapters, L"vp0");
  const adapter* down = Find(adapters, L"vp1");
  check(Find(adapters, L"lo") != nullptr, "lo listed");
  check(tap != nullptr && down != nullptr, "dummies listed");
  // The checks below dereference both pointers.
  if (tap == nullptr || down == nullptr) return failures;
  check(tap->description == L"quorv! Veilpath TAP Adapter v3", "alias as description");
  check(tap->description.find(L"Veilpath") != std::wstring::npos, "description finds the product");
  check(tap->up, "vp0 up");
  check(!down->up && down->description.empty(), "vp1 down without alias");
  check(Has(*tap, address::V4(10, 77, 0, 1)), "IPv4 address");
  check(Has(*tap, address::V6({0x20, 0x01, 0x0d, 0xb8, 0, 0x77, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1})), "global IPv6 address");

  hlpapi::echo_reply reply;
  // The return value tells whether the call itself worked; what became of the echo is in
  // reply.status. A timeout or a missing route therefore returns 0 as well.
  check(hlpapi::ping(address::V4(10, 77, 0, 1), 1, reply, 1000) == 0 && reply.status == echo_status::kSuccess,
        "echo to own address");
  // The tunnel's other end never answers.
  check(hlpapi::ping(address::V4(10, 77, 0, 2), 1, reply, 200) == 0 && reply.status == echo_status::kRequestTimedOut,
        "echo times out");
  check(hlpapi::ping(address::V4(192, 0, 2, 1), 1, reply, 200) == 0 && reply.status == echo_status::kDestNetUnreachable,
        "no route is net unreachable");
  return failures;
}

TEST(NamespaceAdapters, TunDeviceIsFoundByAliasWithItsAddressesAndUnansweredEchoesTimeOut) {
  if (::geteuid() != 0) GTEST_SKIP() << "network namespaces and raw sockets need root";
  const std::string tool = IpTool();
  if (tool.empty()) GTEST_SKIP() << "the ip tool (iproute2) is not installed";

  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(fds[0]);
    if (::unshare(CLONE_NEWNET) != 0) ::_exit(kCannotRun);
    const std::string failures = CheckInPrivateNamespace(tool);
    // The process then leaves by _exit, which runs none of the exit handlers and static
    // destructors inherited from the test program.
    [[maybe_unused]] const auto written = ::write(fds[1], failures.data(), failures.size());
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string failures;
  char buffer[512];
  // The read reports the end only once every write end is closed, which is why the parent closed
  // its own copy first. Reading before waitpid keeps the child from blocking on a full pipe.
  for (ssize_t got; (got = ::read(fds[0], buffer, sizeof buffer)) > 0;) {
    failures.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fds[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  // Comes before the exit code is required to be 0, so that a refused namespace skips the test.
  if (WEXITSTATUS(status) == kCannotRun) GTEST_SKIP() << "unshare(CLONE_NEWNET) was refused";
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(failures, "");
}

}  // namespace
}  // namespace ip

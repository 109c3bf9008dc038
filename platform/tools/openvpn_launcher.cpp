/*
 * Builds the command line for Debian's openvpn, and either returns it as a plan or runs it. Both
 * ways list the links, let ProductTunDevice choose the adapter and give its name to
 * OpenVpnArguments, so a plan and a real start agree. They differ without an adapter: the plan
 * names the launcher, and the launcher prints the reason and fails.
 */
#include "platform/tools/openvpn_launcher.h"

#include "platform/tools/command_line.h"
#include "platform/tools/tap_devices.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace platform::tools {
namespace {

// Options of OpenVPN's Windows build; Linux stops at "Unrecognized option".
constexpr std::array<std::string_view, 12> kWindowsOnlyOptions = {
    "--service",    "--block-outside-dns", "--ip-win32",      "--register-dns",   "--tap-sleep", "--dhcp-release",
    "--dhcp-renew", "--pause-exit",        "--show-adapters", "--allow-nonadmin", "--win-sys",   "--windows-driver",
};

constexpr int kLaunchFailed = 1;

bool IsOption(std::string_view argument) { return argument.starts_with("--"); }

}  // namespace

std::vector<std::string> OpenVpnArguments(const std::vector<std::string>& engine_arguments, std::string_view device) {
  std::vector<std::string> arguments;
  // Holds from one option to the next: "--ip-win32 dynamic --verb 3" loses its first two words,
  // and "--verb" switches it off again. Words before the first option are kept.
  bool dropping = false;
  for (const auto& argument : engine_arguments) {
    // As openvpn reads them: an option's parameters are the words up to the next option.
    if (IsOption(argument)) {
      dropping =
          std::find(kWindowsOnlyOptions.begin(), kWindowsOnlyOptions.end(), argument) != kWindowsOnlyOptions.end();
    }
    if (!dropping) arguments.push_back(argument);
  }
  arguments.insert(arguments.end(), kRetryPaceArguments.begin(), kRetryPaceArguments.end());
  arguments.emplace_back("--dev");
  arguments.emplace_back(device);
  arguments.emplace_back("--dev-type");
  arguments.emplace_back("tun");
  // Last, so that nothing before it raises it: openvpn (root) runs no program.
  arguments.emplace_back("--script-security");
  arguments.emplace_back("0");
  return arguments;
}

std::string ProductTunDevice(const std::vector<net::LinkState>& links) {
  const auto adapters = ProductAdapters(links);
  // The front description is the one InstallDevice gives new adapters. ProductAdapters keeps the
  // order of `links`, so the first match is the first one listed.
  const auto newest = std::find_if(adapters.begin(), adapters.end(), [](const net::LinkState& link) {
    return link.alias == kTapAdapterDescriptions.front();
  });
  if (newest != adapters.end()) return newest->name;
  return adapters.empty() ? std::string() : adapters.front().name;
}

OpenVpnStart PlanOpenVpnStart(const std::filesystem::path& launcher, const std::vector<std::string>& engine_arguments,
                              const std::vector<net::LinkState>& links) {
  const std::string device = ProductTunDevice(links);
  // The arguments stay unfiltered, because the launcher filters them itself when it runs.
  if (device.empty()) return {launcher, engine_arguments};
  return {kDebianOpenVpn, OpenVpnArguments(engine_arguments, device)};
}

OpenVpnStart PlanOpenVpnStart(const std::filesystem::path& launcher, const std::vector<std::string>& engine_arguments) {
  std::vector<net::LinkState> links;
  // ListLinks returns an error code, so true means failure.
  if (net::ListLinks(links)) return {launcher, engine_arguments};
  return PlanOpenVpnStart(launcher, engine_arguments, links);
}

int RunOpenVpnLauncher(const std::vector<std::string>& engine_arguments) {
  std::vector<net::LinkState> links;
  if (const auto error = net::ListLinks(links)) {
    std::printf("Cannot list devices: %s\n", error.message().c_str());
    return kLaunchFailed;
  }
  const std::string device = ProductTunDevice(links);
  if (device.empty()) {
    // The length is passed because a string_view need not end in a null character.
    std::printf("%.*s\n", static_cast<int>(kNoAdapterText.size()), kNoAdapterText.data());
    return kLaunchFailed;
  }
  std::vector<std::string> arguments = OpenVpnArguments(engine_arguments, device);
  std::string program(kDebianOpenVpn);
  // These pointers lead into `program` and `arguments`; neither may change or go away before
  // execv.
  std::vector<char*> argv{program.data()};
  for (auto& argument : arguments) argv.push_back(argument.data());
  // execv finds the end of the list by this null pointer.
  argv.push_back(nullptr);
  // Text still in the stdio buffer would be lost when the process image is replaced.
  std::fflush(stdout);
  // Replaced, the process keeps its output pipe and its id: the engine's stop
  // (SIGTERM) reaches openvpn itself, which ends cleanly.
  ::execv(kDebianOpenVpn, argv.data());
  // Reached only when execv failed, since it does not return on success.
  std::printf("Cannot start %s: %s\n", kDebianOpenVpn, std::strerror(errno));
  return kLaunchFailed;
}

}  // namespace platform::tools

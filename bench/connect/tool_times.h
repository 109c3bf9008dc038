#pragma once

#include "platform/os/process.h"
#include "platform/os/wait.h"

#include <array>
#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

// What the steps the engine now makes in-process cost as the stand-in
// programs' processes, measured in the same run for comparison.
namespace Veilpath::bench {

// Milliseconds from the start of `program` until it has ended and closed its output.
inline double RunToEnd(const std::filesystem::path& program, const std::vector<std::string>& arguments) {
  const auto start = std::chrono::steady_clock::now();
  auto spawned = platform::os::Process::Spawn({.program = program, .arguments = arguments});
  if (!spawned.process) throw std::runtime_error("cannot start " + program.string());
  std::array<std::byte, 4096> buffer{};
  while (spawned.output.ReadFor(buffer, std::chrono::seconds(10)).status == platform::os::ReadStatus::kData) {
  }
  platform::os::WaitOne(spawned.process, std::chrono::seconds(10), platform::os::RealClock::Instance());
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

struct ToolTimes {
  double driver_find = 0;    // tapinstall find kzrTap
  double launcher = 0;       // the launcher's own start before openvpn's
  double netsh_set_dns = 0;  // netsh interface ipv4 set dnsservers ...
};

// The tools of `program_folder` against the adapter `link` (up, with `dns` set).
inline ToolTimes MeasureTools(const std::filesystem::path& program_folder, const std::string& link,
                              const std::string& dns) {
  ToolTimes times;
  times.driver_find = RunToEnd(program_folder / "OpenVpn/driver/win32/ndis6/tapinstall", {"find", "kzrTap"});
  // openvpn stops at "--version" before anything else it is given.
  times.launcher =
      RunToEnd(program_folder / "OpenVpn/openvpn", {"--version"}) - RunToEnd("/usr/sbin/openvpn", {"--version"});
  times.netsh_set_dns = RunToEnd(program_folder / "netsh", {"interface", "ipv4", "set", "dnsservers", "source=static",
                                                            "validate=no", "address=" + dns, "name=" + link});
  return times;
}

}  // namespace Veilpath::bench

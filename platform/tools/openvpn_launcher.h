#pragma once

#include "platform/net/link.h"

#include <array>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// The OpenVPN launcher ("openvpn.exe" of the OpenVPN folder): it runs Debian's
// openvpn in its own place, with the engine's arguments, on the product's
// tun device, so that the name servers and routes the engine sets on that
// link are on the link the tunnel uses.
namespace platform::tools {

inline constexpr const char* kDebianOpenVpn = "/usr/sbin/openvpn";

// What the launcher prints when there is no product adapter: the text the
// engine knows from OpenVPN on a machine without one.
inline constexpr std::string_view kNoAdapterText = "There are no TAP-Windows adapters on this system.";

// openvpn's pause between attempts: 1 s, doubled after five failures, and at
// most 3 s instead of openvpn's 300 s. The engine takes a failure line (a
// name that does not resolve) as the reason for a time-out only while the
// line is under 5 s old, so each retry must repeat it within that.
inline constexpr std::array<std::string_view, 3> kRetryPaceArguments = {"--connect-retry", "1", "3"};

// The engine's arguments for openvpn: the options only the Windows build
// knows (Linux refuses them) go with their parameters; the retry pace and the
// device follow them, so that they win over the configuration's, and
// "--script-security 0" comes last.
std::vector<std::string> OpenVpnArguments(const std::vector<std::string>& engine_arguments, std::string_view device);

// The tun device OpenVPN is to use: the first product adapter with the newest
// description, else the first product adapter; empty when there is none.
std::string ProductTunDevice(const std::vector<net::LinkState>& links);

// What starts in the role of "openvpn.exe": a program and its arguments.
struct OpenVpnStart {
  std::filesystem::path program;
  std::vector<std::string> arguments;
  bool operator==(const OpenVpnStart&) const = default;
};

// The launcher's choice made without its process: Debian's openvpn with the
// launcher's arguments when a product adapter is among the links; otherwise
// the launcher itself with the engine's arguments, so that the engine reads
// the launcher's own text about the missing adapter.
OpenVpnStart PlanOpenVpnStart(const std::filesystem::path& launcher, const std::vector<std::string>& engine_arguments,
                              const std::vector<net::LinkState>& links);
// The same for the calling thread's network namespace; the launcher when the
// links cannot be listed.
OpenVpnStart PlanOpenVpnStart(const std::filesystem::path& launcher, const std::vector<std::string>& engine_arguments);

// Replaces the process by openvpn; returns only on failure, with the exit
// code after printing why.
int RunOpenVpnLauncher(const std::vector<std::string>& engine_arguments);

}  // namespace platform::tools

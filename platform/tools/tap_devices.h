#pragma once

#include "platform/net/dns_backend.h"
#include "platform/net/link.h"
#include "platform/tools/tool_result.h"

#include <array>
#include <string>
#include <string_view>
#include <vector>

// The product's tunnel adapters as the driver tools see them: persistent tun
// devices whose alias is one of the product's adapter descriptions.
namespace platform::tools {

// The hardware id the tools are asked about, compared without case.
inline constexpr std::string_view kTapHardwareId = "kzrTap";

// Every description a product adapter has had; new adapters get the first.
inline constexpr std::array<std::string_view, 3> kTapAdapterDescriptions = {
    "quorv! Veilpath TAP Adapter v3",
    "quorv! Veilpath TAP Adapter v2",
    "quorv! Veilpath TAP Adapter",
};

// The texts the engine reads.
inline constexpr std::string_view kNoMatchingDevices = "No matching devices found.";
inline constexpr std::string_view kDriversInstalled = "Drivers installed successfully.";

bool IsTapHardwareId(std::string_view id);

// The product adapters among the links, in index order.
std::vector<net::LinkState> ProductAdapters(const std::vector<net::LinkState>& links);

// Texts of the three operations.
std::string FindText(const std::vector<net::LinkState>& adapters);
std::string InstallText(std::string_view inf_file, std::string_view created_link);
std::string InstallFailedText(std::string_view reason);
struct RemovalOutcome {
  std::string link;
  bool removed = false;
};
std::string RemoveText(const std::vector<RemovalOutcome>& outcomes);

// The operations, on the calling thread's network namespace.
ToolResult FindDevices(std::string_view hardware_id);
// Creates the adapter down, with the newest description as its alias.
ToolResult InstallDevice(std::string_view inf_file, std::string_view hardware_id);
// Restores each adapter's name servers, takes it down and removes it.
ToolResult RemoveDevices(std::string_view hardware_id, net::DnsBackend& dns);

}  // namespace platform::tools

/*
 * Finds, creates and removes the product's tun links and words the results as a driver tool would.
 * The link alias is the only mark of a product adapter: InstallDevice sets it, and ProductAdapters
 * selects by it for finding and removing. The text functions only format, while FindDevices,
 * InstallDevice and RemoveDevices act and choose the exit code.
 */
#include "platform/tools/tap_devices.h"

#include "platform/net/adapter_state.h"
#include "platform/net/tun_device.h"
#include "platform/tools/command_line.h"

#include <algorithm>

namespace platform::tools {

bool IsTapHardwareId(std::string_view id) { return EqualsNoCase(id, kTapHardwareId); }

// Returns copies in the order of `links`; ProductTunDevice relies on that order for its choice.
std::vector<net::LinkState> ProductAdapters(const std::vector<net::LinkState>& links) {
  std::vector<net::LinkState> found;
  std::copy_if(links.begin(), links.end(), std::back_inserter(found), [](const net::LinkState& link) {
    return std::find(kTapAdapterDescriptions.begin(), kTapAdapterDescriptions.end(), link.alias) !=
           kTapAdapterDescriptions.end();
  });
  return found;
}

std::string FindText(const std::vector<net::LinkState>& adapters) {
  if (adapters.empty()) return std::string(kNoMatchingDevices) + "\n";
  std::string text;
  for (const auto& adapter : adapters) text += Printable(adapter.name) + ": " + Printable(adapter.alias) + "\n";
  return text + std::to_string(adapters.size()) + " matching device(s) found.\n";
}

// The inf file's name is only repeated in the text; the file is not opened.
std::string InstallText(std::string_view inf_file, std::string_view created_link) {
  return "Device node created. Install is complete when drivers are installed...\n"
         "Updating drivers for " +
         std::string(kTapHardwareId) + " from " + Printable(inf_file) + ".\n" + Printable(created_link) + ": " +
         std::string(kTapAdapterDescriptions.front()) + "\n" + std::string(kDriversInstalled) + "\n";
}

std::string InstallFailedText(std::string_view reason) { return "Installation failed: " + Printable(reason) + "\n"; }

// Failures get a line but do not count: one removed and one failed give two lines and "1 device(s)
// were removed."
std::string RemoveText(const std::vector<RemovalOutcome>& outcomes) {
  std::string text;
  std::size_t removed = 0;
  for (const auto& outcome : outcomes) {
    text += Printable(outcome.link) + (outcome.removed ? ": Removed\n" : ": Remove failed\n");
    if (outcome.removed) ++removed;
  }
  if (removed == 0) return text + "No devices were removed.\n";
  return text + std::to_string(removed) + " device(s) were removed.\n";
}

ToolResult FindDevices(std::string_view hardware_id) {
  std::vector<net::LinkState> links;
  if (const auto error = net::ListLinks(links)) return {kExitFailed, "Cannot list devices: " + error.message() + "\n"};
  // An unknown id is no error: the emptied list leads to the "no matching devices" text with
  // kExitOk.
  if (!IsTapHardwareId(hardware_id)) links.clear();
  return {kExitOk, FindText(ProductAdapters(links))};
}

ToolResult InstallDevice(std::string_view inf_file, std::string_view hardware_id) {
  // Checked first, so that a foreign id creates no link.
  if (!IsTapHardwareId(hardware_id)) return {kExitFailed, InstallFailedText("no driver for this hardware id")};
  std::string name;
  if (const auto error = net::CreatePersistentTun(net::kTunNamePattern, name)) {
    return {kExitFailed, InstallFailedText(error.message())};
  }
  // Without the alias, a later find or remove would not recognize the link, so failing to set it
  // fails the whole installation.
  if (const auto error = net::SetLinkAlias(name, kTapAdapterDescriptions.front())) {
    // No half-made adapter is left behind.
    net::RemovePersistentTun(name);
    return {kExitFailed, InstallFailedText(error.message())};
  }
  return {kExitOk, InstallText(inf_file, name)};
}

ToolResult RemoveDevices(std::string_view hardware_id, net::DnsBackend& dns) {
  std::vector<net::LinkState> links;
  if (const auto error = net::ListLinks(links)) return {kExitFailed, "Cannot list devices: " + error.message() + "\n"};
  if (!IsTapHardwareId(hardware_id)) links.clear();
  std::vector<RemovalOutcome> outcomes;
  for (const auto& adapter : ProductAdapters(links)) {
    // Done while the link still exists. Its result does not stop the removal, which alone decides
    // the outcome.
    net::TakeLinkDown(adapter.name, dns);
    // An error code is false on success, hence the negation.
    outcomes.push_back({adapter.name, !net::RemovePersistentTun(adapter.name)});
  }
  // all_of is true for an empty list, so having nothing to remove gives kExitOk; a single failure
  // gives kExitFailed, even if other adapters were removed.
  const bool all_removed = std::all_of(outcomes.begin(), outcomes.end(), [](const auto& o) { return o.removed; });
  return {all_removed ? kExitOk : kExitFailed, RemoveText(outcomes)};
}

}  // namespace platform::tools

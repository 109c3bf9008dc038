// A resolver file, which other programs write, through the one reader of its
// name servers: only addresses come out, one at most per "nameserver" line,
// and what the managed back end writes for them reads back the same.
#include "platform/net/ip_address.h"
#include "platform/net/resolv_conf_dns.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace net = platform::net;

namespace {

std::size_t NameserverLines(std::string_view content) {
  std::size_t count = 0;
  for (std::size_t at = 0; (at = content.find("nameserver", at)) != std::string_view::npos; at += 10) ++count;
  return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view content(reinterpret_cast<const char*>(data), size);
  const auto servers = net::ResolvConfNameServers(content);
  if (servers.size() > NameserverLines(content)) std::abort();

  std::string written = std::string(net::kManagedResolvConfHeader) + "Veilpath\n";
  for (const auto& server : servers) {
    const std::string text = net::IpAddressText(server);
    if (!net::IsIpAddress(text)) std::abort();
    written += "nameserver " + text + "\n";
  }
  if (net::ResolvConfNameServers(written) != servers) std::abort();
  return 0;
}

// The product defaults file's section "Deployment": whatever its bytes, the
// parties it names are host names and ports in range, and the CA file an
// absolute path.
#include "service/engine/backend/backend_text.h"
#include "service/host/main/deployment.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto deployment = Veilpath::ParseDeployment(std::string_view(reinterpret_cast<const char*>(data), size));
  const auto& remote = deployment.Remote;
  for (const auto* host : {&remote.BuiltInBackendHost, &remote.DnsProxyHost, &remote.LoadBalancedGatewayHost,
                           &deployment.Probe.Host, &deployment.Statistics.Host}) {
    if (!Veilpath::IsValidHostName(*host)) std::abort();
  }
  for (const auto port : {remote.Transport.secure_port, remote.Transport.plain_port, deployment.Probe.Port}) {
    if (port == 0) std::abort();
  }
  const auto& ca_file = remote.Transport.ca_file;
  if (!ca_file.empty() && ca_file.front() != L'/') std::abort();
  return 0;
}

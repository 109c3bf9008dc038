// The product defaults file's section "Deployment": whatever its bytes, the
// parties it names, the service's and the client's, are host names and ports
// in range, the CA file an absolute path and the analytics property a plain
// token.
#include "client/app/settings/client_deployment.h"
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

  const auto client = ParseClientDeployment(std::string_view(reinterpret_cast<const char*>(data), size));
  for (const auto* host : {&client.UpdateHost, &client.AnalyticsHost, &client.MessagingHost}) {
    if (!Veilpath::IsValidHostName(*host)) std::abort();
  }
  for (const auto port : {client.UpdatePort, client.AnalyticsPort, client.MessagingPort}) {
    if (port == 0) std::abort();
  }
  if (!client.CaFile.empty() && client.CaFile.front() != L'/') std::abort();
  for (const wchar_t c : client.AnalyticsProperty) {
    if (c <= L' ' || c >= 0x7F) std::abort();
  }
  return 0;
}

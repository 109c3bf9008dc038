// The back end's answers and the DNS proxy's, as bytes, through the back-end
// client's handling of each (the first byte picks which): whatever they
// carry, what reaches the engine holds only checked values. Hosts are host
// names, ports in range, the DNS address an IP literal, texts without control
// characters, credentials one line each, and the optimal entry names a
// listed server with an expiry inside the bound.
#include "platform/net/ip_address.h"
#include "platform/os/outside_text.h"
#include "service/engine/backend/backend_client.h"
#include "service/engine/backend/backend_parts.h"
#include "service/engine/backend/backend_text.h"
#include "service/engine/backend/http_dns_proxy.h"
#include "service/engine/core/veilpath_engine.h"
#include "tests/service/engine/backend/credentials_connection.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>

namespace {

using namespace Veilpath;

constexpr wchar_t kGateway[] = L"gw.vpn.test";

struct Client {
  std::shared_ptr<BackendConfig> config = std::make_shared<BackendConfig>();
  std::shared_ptr<VeilpathEngine> engine;
};

// One engine for the whole run; every input starts from the same status.
Client& TheClient() {
  static Client* client = [] {
    auto* made = new Client;
    made->config->Remote.LoadBalancedGatewayHost = kGateway;
    made->config->Setup.createOpenVpnConfigFile = [](const std::string& bytes, VpnConnectionMethod) {
      return bytes.empty() ? 900002u : 0u;
    };
    EngineParts parts;
    AddBackendParts(parts, made->config);
    parts.CreateConnection = [](VeilpathEngine&) { return std::make_unique<testing::CredentialsConnection>(); };
    // Idle: the answers are handed in here, never fetched.
    parts.OptimalLocationThread = [](std::shared_ptr<VeilpathEngine> engine) {
      platform::os::WaitOne(engine->Events().ServiceShutdownEvent(), platform::os::kInfinite, engine->Clock());
      return 0u;
    };
    made->engine = VeilpathEngine::Create(std::move(parts));
    made->engine->Start();
    return made;
  }();
  return *client;
}

ServerEntry Listed(std::int32_t id, const std::wstring& host) {
  ServerEntry entry;
  entry.Id = id;
  entry.HostName = host;
  entry.LocationText = L"Somewhere, Land";
  return entry;
}

bool CleanText(const std::wstring& text) {
  return text.size() <= kMaxBackendTextLength && platform::os::StripControlCharacters(text) == text;
}

void CheckStatus(const VeilpathEngine& engine, const ServerList& before_proxy) {
  const ServiceStatus status = engine.GetStatus();
  for (const auto& entry : status.Servers) {
    if (!IsValidHostName(entry.HostName)) std::abort();
    if (!std::all_of(entry.Ports.begin(), entry.Ports.end(),
                     [](const ServerPort& port) { return IsValidPort(port.Port); }))
      std::abort();
    for (const auto* text : {&entry.LocationText, &entry.Code, &entry.Group}) {
      if (entry.Id != 0 && !CleanText(*text)) std::abort();
    }
  }
  if (!status.DnsServers.empty() && !platform::net::IsIpAddress(status.DnsServers)) std::abort();
  // The proxy rewrites only the optimal entry, to a listed server, for a bounded time.
  if (!before_proxy.empty()) {
    if (status.Servers.size() != before_proxy.size()) std::abort();
    const ServerEntry& optimal = status.Servers.front();
    const bool listed = std::any_of(before_proxy.begin() + 1, before_proxy.end(),
                                    [&](const ServerEntry& entry) { return entry.HostName == optimal.HostName; });
    if (optimal.HostName != kGateway && !listed) std::abort();
    if (optimal.Expiry > engine.Now() + kMaxResolveTtlSeconds) std::abort();
    if (!std::equal(before_proxy.begin() + 1, before_proxy.end(), status.Servers.begin() + 1,
                    [](const ServerEntry& a, const ServerEntry& b) { return a.HostName == b.HostName; })) {
      std::abort();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::wcerr.rdbuf(nullptr);  // failures are reported there; only the invariants matter here
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  Client& client = TheClient();
  VeilpathEngine& engine = *client.engine;
  auto& backend = dynamic_cast<BackendClient&>(*engine.Backend());
  auto& connection = dynamic_cast<testing::CredentialsConnection&>(*engine.Connection());
  engine.UpdateStatus(ServiceStatus{}, false);
  const ServerList listed{Listed(0, kGateway), Listed(5, L"de1.vpn.test"), Listed(6, L"fr1.vpn.test")};
  engine.SetServerList(listed);

  const std::string answer(reinterpret_cast<const char*>(data) + 1, size - 1);
  ServerList before_proxy;
  switch (data[0] % 8) {
    case 0: backend.HandleInitializationAnswer(answer); break;
    case 1: backend.HandleSettingsAnswer(answer); break;
    case 2: backend.HandleConfigAnswer(answer); break;
    case 3: backend.HandleStatusAnswer(StatusRequestKind::kAfterFailure, answer); break;
    case 4: backend.HandleStatusAnswer(StatusRequestKind::kAfterConnect, answer); break;
    default:
      before_proxy = listed;
      HandleDnsProxyAnswer(engine, client.config->Remote, answer, (data[0] & 1) != 0, (data[0] & 2) != 0);
      break;
  }
  CheckStatus(engine, before_proxy);
  const std::string status_text = backend.StatusText();
  if (platform::os::StripControlCharacters(std::wstring(status_text.begin(), status_text.end())).size() !=
      status_text.size()) {
    std::abort();
  }
  for (const auto& credentials : connection.Stored()) {
    if (!IsValidCredentialLine(credentials.UserName) || !IsValidCredentialLine(credentials.Password)) std::abort();
  }
  return 0;
}

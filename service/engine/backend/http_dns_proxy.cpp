/*
 * Asks the DNS proxy about the load-balanced gateway and applies the answer to the engine's
 * status. A live lookup and a ready-made answer share one path: parse, store the public address if
 * wanted, then point the optimal entry at a listed server. List changes go through one helper that
 * swaps in a new list under ChangeStatus, and ServerListChanged is raised only after that call has
 * returned. Failures travel as VpnException up to a wrapper that logs them and returns their code.
 */
#include "service/engine/backend/http_dns_proxy.h"

#include "generated/httpdnsproxy.pb.h"
#include "generated/parse_message.h"
#include "service/engine/backend/failure.h"
#include "service/engine/common/log_environment.h"
#include "service/engine/common/log_line.h"
#include "service/engine/common/text_conversion.h"
#include "service/engine/core/result_codes.h"
#include "service/engine/core/veilpath_engine.h"

#include <algorithm>

namespace Veilpath {
namespace {

namespace proxy = com::quorv::httpdnsproxy::proto;

constexpr wchar_t kOptimalLocation[] = L"Optimal location";

// Rewrites the optimal entry (element 0) in a new list that replaces the
// live one: `rewrite` gets the live list and a copy of the entry to change,
// and false from it leaves the list as it is. True when it was replaced.
template <typename Rewrite>
bool RewriteOptimalEntry(VeilpathEngine& engine, Rewrite rewrite) {
  // Set inside the callback because its own return value is taken: it tells ChangeStatus whether
  // to announce a status change, not whether the list was replaced.
  bool rewritten = false;
  engine.ChangeStatus(
      [&](ServiceStatus& status) {
        const SharedServerList& servers = status.Servers;
        // The optimal entry is recognised by being first and having Id 0. An empty list, or one
        // that starts with an ordinary server, is left untouched.
        if (servers.empty() || servers.front().Id != 0) return false;
        ServerEntry optimal = servers.front();
        if (!rewrite(servers, optimal)) return false;
        status.Servers = servers.With([&](ServerList& entries) { entries.front() = std::move(optimal); });
        rewritten = true;
        return false;  // a list change: ServerListChanged, not StatusChanged
      },
      false);
  return rewritten;
}

// Points the optimal entry at the listed server of `optimal_host`; false when
// none is listed.
bool ResolveOptimalEntry(VeilpathEngine& engine, const std::wstring& optimal_host, std::int64_t expiry) {
  return RewriteOptimalEntry(engine, [&](const SharedServerList& servers, ServerEntry& optimal) {
    const auto found = std::find_if(servers.begin(), servers.end(), [&](const ServerEntry& entry) {
      // The Id test skips the optimal entry itself. After an earlier lookup it carries the same
      // host name and would be found first, turning "Optimal location (X)" into "Optimal location
      // (Optimal location (X))".
      return entry.HostName == optimal_host && entry.Id != 0;
    });
    if (found == servers.end()) return false;
    optimal.HostName = optimal_host;
    optimal.DisplayName = found->DisplayName;
    optimal.LocationText = L"Optimal location (" + found->LocationText + L")";
    // An absolute time on the engine's clock, not a duration; 0 is kept for an entry that is not
    // resolved.
    optimal.Expiry = expiry;
    return true;
  });
}

void StorePublicAddress(VeilpathEngine& engine, std::uint32_t address) {
  engine.ChangeStatus(
      [address](ServiceStatus& status) {
        status.PublicAddress = address;
        return false;
      },
      false);
  if (DebugLoggingEnabled()) LogLine() << L"original public IP: " << address << LogEnd;
}

std::string FetchAnswer(VeilpathEngine& engine, const RemoteParties& remote) {
  TransportSettings transport = remote.Transport;
  // Lowers the configured limit to the proxy's own, but never raises it: a configured 16 KB stays
  // 16 KB, while 1 MB becomes 64 KB.
  transport.max_answer_bytes = std::min(transport.max_answer_bytes, kMaxResolveAnswerBytes);
  return HttpGet(remote.DnsProxyHost, L"/v1/resolve/" + remote.LoadBalancedGatewayHost, transport,
                 engine.Events().ServiceShutdownEvent());
}

// The address is handled before the name, so an answer with a good address and an empty cname
// still stores the address and then fails with kAnswerEmpty.
std::uint32_t Apply(VeilpathEngine& engine, const RemoteParties& remote, const std::string& answer,
                    bool resolve_address, bool resolve_optimal) {
  if (answer.empty()) throw Failure(ResultCode::kAnswerEmpty, L"HttpDnsProxy error: ");
  proxy::ResolveResponse response;
  if (!backend_proto::ParseMessage(response, answer)) {
    throw Failure(ResultCode::kAnswerNotParsable, L"HttpDnsProxy error: ");
  }
  if (resolve_address) {
    // Address 0 counts as no address, so it never replaces a stored one.
    if (!response.has_address() || response.address().address() == 0) {
      throw Failure(ResultCode::kAnswerEmpty, L"address of HttpDnsProxy error: ");
    }
    StorePublicAddress(engine, response.address().address());
  }
  if (resolve_optimal) {
    if (response.cname().empty()) throw Failure(ResultCode::kAnswerEmpty, L"cname of HttpDnsProxy error: ");
    const std::wstring optimal_host = to_wide(response.cname());
    // Getting the load-balanced name back, or a host that is not listed, is no error: the entry
    // and its expiry stay as they are and the result is still success. Otherwise a ttl of 300
    // received at time 1000 gives expiry 1300.
    if (optimal_host != remote.LoadBalancedGatewayHost &&
        ResolveOptimalEntry(engine, optimal_host, engine.Now() + ClampResolveTtl(response.ttl()))) {
      engine.Callbacks().RaiseServerListChanged();
      if (DebugLoggingEnabled()) LogLine() << L"optimal location domain: " << optimal_host << LogEnd;
    }
  }
  return ResultCode::kSuccess;
}

// Runs a lookup step; a failure is logged and becomes its code.
template <typename Step>
std::uint32_t Logged(const Step& step) {
  // Only VpnException becomes a result code; other exceptions pass through to the caller.
  try {
    return step();
  } catch (const VpnException& error) {
    const auto code = ResultOf(error);
    LogLine() << L"HttpDnsProxy failed: " << code << LogEnd;
    return code;
  }
}

}  // namespace

// For example -5 becomes 0, 300 stays 300 and 3000000 becomes 2147483. That last value is
// 2147483000 ms, just below the signed 32-bit limit of 2147483647.
std::int64_t ClampResolveTtl(std::int32_t ttl) { return std::clamp<std::int64_t>(ttl, 0, kMaxResolveTtlSeconds); }

std::uint32_t HttpDnsProxy(VeilpathEngine& engine, const RemoteParties& remote, bool resolve_address,
                           bool resolve_optimal) {
  // The fetch runs inside the step, so a VpnException from the exchange is logged and turned into
  // a code just like one from the answer.
  return Logged([&] { return Apply(engine, remote, FetchAnswer(engine, remote), resolve_address, resolve_optimal); });
}

std::uint32_t HandleDnsProxyAnswer(VeilpathEngine& engine, const RemoteParties& remote, const std::string& answer,
                                   bool resolve_address, bool resolve_optimal) {
  return Logged([&] { return Apply(engine, remote, answer, resolve_address, resolve_optimal); });
}

void ResetOptimalLocation(VeilpathEngine& engine, const RemoteParties& remote) {
  const bool reset = RewriteOptimalEntry(engine, [&](const SharedServerList&, ServerEntry& optimal) {
    optimal.HostName = remote.LoadBalancedGatewayHost;
    optimal.DisplayName = kOptimalLocation;
    optimal.LocationText = kOptimalLocation;
    // Zero tells the optimal-location thread that there is no validity left to wait for.
    optimal.Expiry = 0;
    return true;
  });
  if (reset) engine.Callbacks().RaiseServerListChanged();
}

}  // namespace Veilpath

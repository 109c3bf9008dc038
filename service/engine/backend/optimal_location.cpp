#include "service/engine/backend/optimal_location.h"

#include "platform/os/wait.h"
#include "service/engine/backend/http_dns_proxy.h"
#include "service/engine/core/veilpath_engine.h"

#include <algorithm>
#include <chrono>
#include <cstdint>

namespace Veilpath {
namespace {

using platform::os::Milliseconds;

constexpr std::size_t kRefreshIndex = 0;

// Not while a connection is made or up. StateError counts as idle: a new
// server list arrives while the refresh loop is still in StateError, and
// enters Ready only after it, so its lookup must not be dropped.
bool LookupAllowed(VpnState state) {
  return state == VpnState::StateReady || state == VpnState::StateInitializing || state == VpnState::StateError;
}

// The expiry of the resolved optimal entry; 0 when it is not resolved.
std::int64_t ResolvedExpiry(const VeilpathEngine& engine) {
  const ServiceStatus status = engine.GetStatus();
  return status.Servers.empty() ? 0 : status.Servers.front().Expiry;
}

// The wait until `expiry`; an expiry already passed resets at once.
Milliseconds TimeUntil(const VeilpathEngine& engine, std::int64_t expiry) {
  const std::int64_t seconds = std::max<std::int64_t>(0, expiry - engine.Now());
  return std::chrono::duration_cast<Milliseconds>(std::chrono::seconds(seconds));
}

}  // namespace

std::uint32_t OptimalLocationThread(std::shared_ptr<VeilpathEngine> engine, const BackendConfig& config) {
  const auto shutdown = engine->Events().ServiceShutdownEvent();
  if (!shutdown) return 0;
  const platform::os::WaitList events{engine->Events().RefreshOptimalLocationEvent(), shutdown};
  // A deadline, not a wait: an ignored request or a failed lookup keeps the
  // schedule instead of starting the whole validity again.
  std::int64_t expiry = 0;  // none
  while (true) {
    const Milliseconds timeout = expiry != 0 ? TimeUntil(*engine, expiry) : platform::os::kInfinite;
    const auto wait = platform::os::WaitAny(events, timeout, engine->Clock());
    if (wait.timed_out()) {
      ResetOptimalLocation(*engine, config.Remote);
      expiry = 0;
      continue;
    }
    // A failed wait cannot come from these two events; end rather than spin.
    if (!wait.signalled() || wait.index != kRefreshIndex) return 0;
    if (!LookupAllowed(engine->State())) continue;
    if (HttpDnsProxy(*engine, config.Remote, false, true) != 0) continue;
    if (const auto resolved = ResolvedExpiry(*engine); resolved != 0) expiry = resolved;
  }
}

}  // namespace Veilpath

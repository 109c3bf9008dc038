#pragma once

#include "platform/os/event.h"
#include "platform/os/virtual_clock.h"
#include "service/engine/backend/backend_config.h"
#include "service/engine/backend/ip_library.h"
#include "service/engine/core/backend_client_seam.h"
#include "service/engine/core/connection_seam.h"
#include "service/engine/core/veilpath_engine.h"
#include "tests/fixtures/backend/scriptable_backend.h"
#include "tests/service/engine/backend/credentials_connection.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace Veilpath::testing {

// The configuration files the back-end client wrote, by kind.
class RecordingFiles {
 public:
  // Empty text is refused before the scripted failure is looked at. A refused write leaves the
  // earlier text of that kind in place, and a successful one replaces it.
  std::uint32_t Write(const std::string& bytes, VpnConnectionMethod kind) {
    const std::lock_guard lock(mutex_);
    if (bytes.empty()) return 900002;  // as the real writer refuses empty files
    if (kind == failing_kind) return 5;
    files_[kind] = bytes;
    return 0;
  }
  std::map<VpnConnectionMethod, std::string> Files() const {
    const std::lock_guard lock(mutex_);
    return files_;
  }

  // Set it before the client starts writing, as the assignment itself does not take the mutex.
  std::optional<VpnConnectionMethod> failing_kind;

 private:
  mutable std::mutex mutex_;
  std::map<VpnConnectionMethod, std::string> files_;
};

// An IP library whose resolutions and echo replies the test scripts.
class FakeIpLibrary final : public IpLibrary {
 public:
  std::atomic<bool> hang_look_ups{false};
  // Auto-reset and initially unset, so one wait on it is released for a look-up that has begun to
  // hang.
  const std::shared_ptr<platform::os::Event> look_up_started =
      platform::os::Event::Create(platform::os::ResetMode::kAuto, false);

  struct Echo {
    std::uint32_t result = 0;  // of the call
    std::uint32_t status = 0;  // of the reply
    std::uint32_t ms = 0;
  };

  // Start, cleanup, load and free are recorded by name in call order, which lets a test check that
  // they pair up.
  std::uint32_t StartWinsock() override { return Count("start", start_result); }
  std::uint32_t CleanupWinsock() override { return Count("cleanup", 0); }
  std::uint32_t LoadHelper() override { return Count("load", load_result); }
  std::uint32_t FreeHelper() override { return Count("free", 0); }
  bool HelperCanBeUsed() override { return usable; }
  std::uint32_t Resolve(const std::wstring& host, std::vector<ip::address>& addresses,
                        const platform::os::WaitList& stops) override {
    // Handled before the mutex is taken, so a hanging look-up does not block the other methods or
    // the test's own reads.
    if (hang_look_ups) {
      // A name server that never answers: only a stop ends the look-up.
      look_up_started->Set();
      // Waits on the real clock without a limit, so advancing a virtual clock does not end it.
      platform::os::WaitAny(stops, platform::os::kInfinite, platform::os::RealClock::Instance());
      return kLookUpAbandoned;
    }
    const std::lock_guard lock(mutex_);
    resolved_.push_back(host);
    addresses = {ip::address::V4(192, 0, 2, 1)};
    return 0;
  }
  // Takes the next scripted echo. With none left the call still counts as sent and returns 0, but
  // the reply stays as the caller passed it.
  std::uint32_t Ping(const ip::address& /*target*/, ip::hlpapi::echo_reply& reply) override {
    const std::lock_guard lock(mutex_);
    ++echoes_sent_;
    if (echoes_.empty()) return 0;
    const Echo echo = echoes_.front();
    echoes_.pop_front();
    reply.status = echo.status;
    reply.round_trip_ms = echo.ms;
    return echo.result;
  }

  // Replaces the echoes still waiting instead of adding to them; the count of echoes sent goes on.
  void Script(std::vector<Echo> echoes) {
    const std::lock_guard lock(mutex_);
    echoes_.assign(echoes.begin(), echoes.end());
  }
  int EchoesSent() const {
    const std::lock_guard lock(mutex_);
    return echoes_sent_;
  }
  std::vector<std::string> Calls() const {
    const std::lock_guard lock(mutex_);
    return calls_;
  }

  // Codes that the start and load calls return; set them before the library is used.
  std::uint32_t start_result = 0;
  std::uint32_t load_result = 0;
  bool usable = true;

 private:
  std::uint32_t Count(const char* call, std::uint32_t result) {
    const std::lock_guard lock(mutex_);
    calls_.emplace_back(call);
    return result;
  }

  mutable std::mutex mutex_;
  std::deque<Echo> echoes_;
  std::vector<std::wstring> resolved_;
  std::vector<std::string> calls_;
  int echoes_sent_ = 0;
};

// Remote parties that point at the scriptable back end and DNS proxy.
inline RemoteParties LoopbackRemote(const ScriptableBackend& backend) {
  RemoteParties remote;
  remote.BuiltInBackendHost = L"localhost";
  remote.DnsProxyHost = L"127.0.0.1";
  remote.LoadBalancedGatewayHost = L"gw.vpn.test";
  // Both ports come from the running servers: the secure one leads to the back end, the plain one
  // to the DNS proxy.
  remote.Transport.secure_port = backend.BackendPort();
  remote.Transport.plain_port = backend.DnsProxyPort();
  // Widens character by character without decoding, which is exact for a plain ASCII path.
  remote.Transport.ca_file = std::wstring(backend.CaFile().begin(), backend.CaFile().end());
  return remote;
}

// Waits in real time (at most a few seconds) until `done` holds.
template <typename Condition>
bool Eventually(Condition done, std::chrono::milliseconds bound = std::chrono::milliseconds(5000)) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  // The condition is tested before the deadline, so it is tried at least once, and again after the
  // last sleep.
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// Waits until the clock has seen `count` timed waits.
inline bool TimedWaitsReach(const platform::os::VirtualClock& clock, std::size_t count) {
  // At least, not exactly: another thread may register a further wait between two polls.
  return Eventually([&] { return clock.TimedWaits().size() >= count; });
}

}  // namespace Veilpath::testing

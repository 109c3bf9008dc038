/*
 * Drives look-ups through the DNS proxy against an engine with a two-entry server list, either
 * directly on the test's thread or through the real optimal-location thread. Set-up downloads the
 * list from the scripted back end and keeps the first entry as it was, so that tests can tell a
 * replaced entry from a restored one.
 */
#pragma once

#include "platform/os/thread.h"
#include "service/engine/backend/http_dns_proxy.h"
#include "service/engine/backend/optimal_location.h"
#include "tests/service/engine/backend/client_fixture.h"

#include <cstdint>
#include <optional>
#include <string>

namespace Veilpath::testing {

inline constexpr std::uint32_t kPublicAddress = 0x01020304;
inline constexpr const char* kGateway = "gw.vpn.test";

// The server list of the back end, with the generic optimal entry, in state Ready.
class BackendDnsProxy : public BackendClientTest {
 protected:
  void SetUp() override {
    BackendClientTest::SetUp();
    ScriptedSettings settings;
    settings.servers = {{.id = 0, .location = "Optimal location", .host = kGateway},
                        {.id = 5, .location = "Frankfurt, Germany", .host = "de1.vpn.test"}};
    backend_.Answer(ScriptableBackend::kVeilpathPath, VeilpathAnswer(2, settings));
    ASSERT_EQ(Client().getInitializationInfo(), 0u);
    PutStatus(*engine_, VpnState::StateReady, VpnError::ErrorNone);
    generic_ = Optimal();
    // Drops the callbacks caused by the download and the state change, so a test sees just its
    // own.
    recorder_.Take();
  }

  void TearDown() override {
    engine_->AbandonStart();
    // The join has no time limit, so the engine must be told to stop first; it uses the real clock
    // because the fixture's manual one stands still.
    if (thread_) platform::os::WaitOne(thread_, platform::os::kInfinite, platform::os::RealClock::Instance());
    BackendClientTest::TearDown();
  }

  ServerEntry Optimal() const { return engine_->GetStatus().Servers.at(0); }

  void Resolve(std::optional<std::uint32_t> address, std::optional<std::int32_t> ttl,
               std::optional<std::string> cname) {
    backend_.AnswerResolve(kGateway, {ResolveAnswer(address, ttl, cname)});
  }

  std::uint32_t Lookup(bool address, bool optimal) { return HttpDnsProxy(*engine_, config_->Remote, address, optimal); }

  void StartOptimalLocationThread() {
    // Cleared before the thread starts, so that an event left set earlier cannot cause a look-up
    // the test did not ask for.
    engine_->Events().RefreshOptimalLocationEvent()->Reset();
    thread_ = platform::os::Thread::Start(
        [engine = engine_, config = config_] { return OptimalLocationThread(engine, *config); });
  }

  std::size_t ProxyRequests() { return backend_.DnsProxy().Requests().size(); }

  ServerEntry generic_;
  std::shared_ptr<platform::os::Thread> thread_;
};

}  // namespace Veilpath::testing

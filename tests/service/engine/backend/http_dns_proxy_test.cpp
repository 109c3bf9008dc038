#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "client_fixture.h"
#include "platform/os/thread.h"
#include "service/engine/backend/optimal_location.h"
#include "service/engine/backend/http_dns_proxy.h"

namespace Veilpath::testing {
namespace {

using std::chrono::seconds;
using veilpath::testing::ResolveAnswer;
using veilpath::testing::ScriptableBackend;
using veilpath::testing::ScriptedSettings;
using veilpath::testing::VeilpathAnswer;

constexpr std::uint32_t kPublicAddress = 0x01020304;
constexpr const char* kGateway = "gw.vpn.test";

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
    recorder_.Take();
  }

  void TearDown() override {
    engine_->AbandonStart();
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
    engine_->Events().RefreshOptimalLocationEvent()->Reset();
    thread_ = platform::os::Thread::Start(
        [engine = engine_, config = config_] { return OptimalLocationThread(engine, *config); });
  }

  std::size_t ProxyRequests() { return backend_.DnsProxy().Requests().size(); }

  ServerEntry generic_;
  std::shared_ptr<platform::os::Thread> thread_;
};

TEST_F(BackendDnsProxy, NamedServerBecomesTheOptimalEntry) {
  Resolve(kPublicAddress, 600, "de1.vpn.test");
  EXPECT_EQ(Lookup(true, true), 0u);

  const ServerEntry optimal = Optimal();
  EXPECT_EQ(optimal.Id, 0);
  EXPECT_EQ(optimal.HostName, L"de1.vpn.test");
  EXPECT_EQ(optimal.DisplayName, L"Frankfurt");
  EXPECT_EQ(optimal.LocationText, L"Optimal location (Frankfurt, Germany)");
  EXPECT_EQ(optimal.Expiry, engine_->Now() + 600);
  EXPECT_EQ(engine_->GetStatus().PublicAddress, kPublicAddress);
  EXPECT_EQ(recorder_.Take(), std::vector<std::string>({"server list"}));
  EXPECT_EQ(backend_.DnsProxy().Requests().at(0).target, "/v1/resolve/gw.vpn.test");
}

TEST_F(BackendDnsProxy, UnusableAnswersLeaveTheEntryAlone) {
  struct Row {
    const char* name;
    std::optional<std::string> body;  // nullopt: no answer (an empty body)
    bool resolve_address;
    std::uint32_t result;
    const wchar_t* error_line;
  };
  const std::vector<Row> rows{
      {"the gateway itself", ResolveAnswer(kPublicAddress, 600, kGateway), true, 0, nullptr},
      {"a host outside the list", ResolveAnswer(kPublicAddress, 600, "xx.vpn.test"), true, 0, nullptr},
      {"no address", ResolveAnswer(std::nullopt, 600, "de1.vpn.test"), true, 900002,
       L"address of HttpDnsProxy error: 900002"},
      {"zero address", ResolveAnswer(0, 600, "de1.vpn.test"), true, 900002, L"address of HttpDnsProxy error: 900002"},
      {"no name", ResolveAnswer(kPublicAddress, 600, std::nullopt), false, 900002,
       L"cname of HttpDnsProxy error: 900002"},
      {"empty body", std::nullopt, false, 900002, L"HttpDnsProxy error: 900002"},
      {"not a message", std::string("<html>"), false, 900001, L"HttpDnsProxy error: 900001"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    backend_.DnsProxy().ScriptSequence(std::string("/v1/resolve/") + kGateway, {});
    if (row.body) backend_.AnswerResolve(kGateway, {*row.body});
    EXPECT_EQ(Lookup(row.resolve_address, true), row.result);
    EXPECT_EQ(Optimal(), generic_);
    EXPECT_TRUE(recorder_.Take().empty());
    if (row.error_line != nullptr) {
      EXPECT_TRUE(Logged(row.error_line));
      EXPECT_TRUE(Logged(L"HttpDnsProxy failed: " + std::to_wstring(row.result)));
    }
  }
}

TEST(BackendResolveTtl, IsClampedToAThirtyTwoBitMillisecondWait) {
  const std::vector<std::pair<std::int32_t, std::int64_t>> rows{
      {-1, 0}, {INT_MIN, 0}, {0, 0}, {600, 600}, {2147483, 2147483}, {INT_MAX, 2147483}};
  for (const auto& [ttl, expected] : rows) EXPECT_EQ(ClampResolveTtl(ttl), expected) << ttl;
}

TEST_F(BackendDnsProxy, ResolvedEntryFallsBackWhenItExpires) {
  Resolve(kPublicAddress, 600, "de1.vpn.test");
  StartOptimalLocationThread();
  engine_->Events().RefreshOptimalLocationEvent()->Set();
  ASSERT_TRUE(TimedWaitsReach(*clock_, 1));
  EXPECT_EQ(clock_->TimedWaits().at(0), seconds(600));
  EXPECT_EQ(Optimal().HostName, L"de1.vpn.test");

  clock_->Advance(seconds(600));
  ASSERT_TRUE(Eventually([&] { return Optimal().HostName == L"gw.vpn.test"; }));
  EXPECT_EQ(Optimal().DisplayName, L"Optimal location");
  EXPECT_EQ(Optimal().LocationText, L"Optimal location");
  EXPECT_EQ(Optimal().Expiry, 0);
}

TEST_F(BackendDnsProxy, IgnoredAndFailedRequestsKeepTheExpirySchedule) {
  Resolve(kPublicAddress, 600, "de1.vpn.test");
  StartOptimalLocationThread();
  engine_->Events().RefreshOptimalLocationEvent()->Set();
  ASSERT_TRUE(TimedWaitsReach(*clock_, 1));
  EXPECT_EQ(clock_->TimedWaits().at(0), seconds(600));

  // A request while connected is ignored; the entry still expires on time.
  clock_->Advance(seconds(200));
  PutStatus(*engine_, VpnState::StateConnected, VpnError::ErrorNone);
  engine_->Events().RefreshOptimalLocationEvent()->Set();
  ASSERT_TRUE(TimedWaitsReach(*clock_, 2));
  EXPECT_EQ(clock_->TimedWaits().at(1), seconds(400));

  // So does a failed lookup.
  clock_->Advance(seconds(100));
  PutStatus(*engine_, VpnState::StateReady, VpnError::ErrorNone);
  backend_.AnswerResolve(kGateway, {"<html>"});
  engine_->Events().RefreshOptimalLocationEvent()->Set();
  ASSERT_TRUE(TimedWaitsReach(*clock_, 3));
  EXPECT_EQ(clock_->TimedWaits().at(2), seconds(300));
  EXPECT_EQ(ProxyRequests(), 2u);

  clock_->Advance(seconds(300));
  ASSERT_TRUE(Eventually([&] { return Optimal() == generic_; }));
}

TEST_F(BackendDnsProxy, ZeroTtlFallsBackAtOnce) {
  Resolve(kPublicAddress, 0, "de1.vpn.test");
  StartOptimalLocationThread();
  engine_->Events().RefreshOptimalLocationEvent()->Set();
  // Resolved, then put back without waiting any time.
  std::vector<std::string> seen;
  ASSERT_TRUE(Eventually([&] {
    for (auto& entry : recorder_.Take()) seen.push_back(std::move(entry));
    return seen.size() >= 2;
  }));
  EXPECT_EQ(seen, std::vector<std::string>({"server list", "server list"}));
  EXPECT_EQ(Optimal(), generic_);
  EXPECT_TRUE(clock_->TimedWaits().empty());
}

TEST_F(BackendDnsProxy, RefreshWhileConnectedIsIgnored) {
  Resolve(kPublicAddress, 600, "de1.vpn.test");
  StartOptimalLocationThread();
  PutStatus(*engine_, VpnState::StateConnected, VpnError::ErrorNone);
  engine_->Events().RefreshOptimalLocationEvent()->Set();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(ProxyRequests(), 0u);

  PutStatus(*engine_, VpnState::StateReady, VpnError::ErrorNone);
  engine_->Events().RefreshOptimalLocationEvent()->Set();
  ASSERT_TRUE(Eventually([&] { return ProxyRequests() == 1; }));
}

}  // namespace
}  // namespace Veilpath::testing

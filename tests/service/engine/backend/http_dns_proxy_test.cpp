/*
 * Calls the look-up on the test's thread and checks its result, the optimal entry at index 0 and
 * the log. In these tests the entry changes only when the answer names another listed host;
 * otherwise it stays equal to the copy taken in set-up. The last test covers the limits put on an
 * answer's time to live.
 */
#include "service/engine/backend/http_dns_proxy.h"

#include "tests/service/engine/backend/dns_proxy_fixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <string>

namespace Veilpath::testing {
namespace {

using std::chrono::seconds;

TEST_F(BackendDnsProxy, NamedServerBecomesTheOptimalEntry) {
  Resolve(kPublicAddress, 600, "de1.vpn.test");
  EXPECT_EQ(Lookup(true, true), 0u);

  const ServerEntry optimal = Optimal();
  EXPECT_EQ(optimal.Id, 0);
  EXPECT_EQ(optimal.HostName, L"de1.vpn.test");
  // The display name is the location up to its comma, while the location text adds the whole
  // location in brackets. The Id stays 0 although the named server has Id 5.
  EXPECT_EQ(optimal.DisplayName, L"Frankfurt");
  EXPECT_EQ(optimal.LocationText, L"Optimal location (Frankfurt, Germany)");
  // Exact equality holds because the engine's clock is manual and is not advanced here.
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
  // The first two answers are well formed and return 0, yet lead to no new entry. The row without
  // a name does not ask for the address, so its error comes from the name alone.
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
    // Replaces the previous row's script with an empty one, so that the row without a body does
    // not get an earlier answer.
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

TEST_F(BackendDnsProxy, ATricklingProxyEndsWithTheTimeoutCode) {
  // Each pause of 100 ms is well within 400 ms, so it is the limit on the whole exchange that ends
  // it.
  config_->Remote.Transport.timeouts.total = std::chrono::milliseconds(400);
  backend_.DnsProxy().Script(std::string("/v1/resolve/") + kGateway,
                             {.body = ResolveAnswer(kPublicAddress, 600, "de1.vpn.test"),
                              .kind = ScriptedAnswer::Kind::kTrickle,
                              .pause = std::chrono::milliseconds(100)});
  EXPECT_EQ(Lookup(true, true), 12002u);
  EXPECT_EQ(Optimal(), generic_);
  EXPECT_TRUE(Logged(L"HttpDnsProxy failed: 12002"));
}

TEST(BackendResolveTtl, IsClampedToAThirtyTwoBitMillisecondWait) {
  // The upper limit is the largest number of whole seconds that fits in signed 32-bit
  // milliseconds: 2147483 s is 2147483000 ms, below 2147483647, and one second more would
  // overflow. Negative values become 0.
  const std::vector<std::pair<std::int32_t, std::int64_t>> rows{{-1, 0},    {INT_MIN, 0},       {0, 0},
                                                                {600, 600}, {2147483, 2147483}, {INT_MAX, 2147483}};
  for (const auto& [ttl, expected] : rows) EXPECT_EQ(ClampResolveTtl(ttl), expected) << ttl;
}

}  // namespace
}  // namespace Veilpath::testing

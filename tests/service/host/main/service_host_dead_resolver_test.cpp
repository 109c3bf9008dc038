// The service host in a network namespace whose name server never answers:
// a statistics report waiting for its host's address never holds the stop.
#include "service/host/statistics/statistics_report.h"
#include "tests/fixtures/network_namespace.h"
#include "tests/fixtures/openvpn_gateway.h"
#include "tests/fixtures/scripted_name_server.h"
#include "tests/service/host/main/service_host_fixture.h"

#include <gtest/gtest.h>

namespace Veilpath::testing {
namespace {

using namespace std::chrono_literals;

class ServiceHostDeadResolver : public ServiceHostFixture {};

TEST_F(ServiceHostDeadResolver, StopCancelsAReportWaitingForTheStatisticsHostsAddressAndEndsInTime) {
  std::string why_not;
  const auto space = NetworkNamespace::Create(why_not);
  if (!space) GTEST_SKIP() << why_not;
  auto parts = Parts();
  parts.SendReport = [](std::int32_t, const std::string&, std::shared_ptr<platform::os::Event> cancel) {
    StatisticsEndpoint endpoint;
    endpoint.Host = L"stats.vpn.test";
    endpoint.Http.cancel = std::move(cancel);
    const std::string body = "event=Veilpath";
    PostStatistics(body, StatisticsHeaders(body), StatisticsUrl(endpoint), endpoint.Http);
  };
  auto& host = MakeHost(std::move(parts));
  std::unique_ptr<ScriptedNameServer> name_server;
  // The worker starts here, and with it the report's threads: they ask the silent server.
  space->Run([&] {
    RunChecked("/usr/sbin/ip", {"link", "set", "lo", "up"});
    name_server = std::make_unique<ScriptedNameServer>(ScriptedNameServer::Answer::kNever);
    AskLoopbackNameServer(temp_.path() / "resolver");
    ASSERT_TRUE(host.OnServiceInit());
    ASSERT_EQ(host.OnServiceStart(), 0U);
  });
  ASSERT_TRUE(clock_->WaitForBlockedThreads(1, 5000ms));
  clock_->Advance(30min);
  ASSERT_TRUE(name_server->WaitForQuery("stats.vpn.test", 30s));

  auto stopped = std::async(std::launch::async, [&host] { return host.OnServiceStop(); });
  ASSERT_EQ(stopped.wait_for(10s), std::future_status::ready) << "the look-up would hold the report 75 s";
  EXPECT_TRUE(stopped.get());
}

}  // namespace
}  // namespace Veilpath::testing

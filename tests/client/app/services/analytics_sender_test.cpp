// The analytics events as a loopback HTTPS collector (a CA made at test time)
// receives them, and collectors that fail.
#include "client/app/services/analytics_sender.h"

#include "platform/os/utf8.h"
#include "tests/client/app/fixtures/client_harness.h"
#include "tests/fixtures/loopback_server.h"
#include "tests/fixtures/raw_tcp_server.h"
#include "tests/fixtures/test_pki.h"

#include <gtest/gtest.h>

#include <set>

namespace Veilpath::testing {
namespace {

using namespace std::chrono_literals;

// Each test has its own CA, collector and unlinked client. A sender reads the build number and
// client id from the harness, and the collector records what arrives over TLS.
class AnalyticsSenderTest : public ::testing::Test {
 protected:
  AnalyticsSenderTest() {
    harness_.properties.Set(L"registry://LocalMachine/Veilpath/VersionBuild", std::uint32_t{4000});
    harness_.service.SetClientGuid("G-1");
    collector_.Script("/collect", {.status = 204});
  }

  ClientDeployment Collector(std::uint16_t port) const {
    ClientDeployment deployment;
    deployment.AnalyticsHost = L"localhost";
    deployment.AnalyticsPort = port;
    deployment.AnalyticsProperty = L"UA-58-1";
    // The collector's certificate comes from the CA made for this test, which the system's trust
    // store does not hold, so the sender has to be given that CA.
    deployment.CaFile = platform::os::WideFromUtf8(pki_.CaFile());
    return deployment;
  }

  std::shared_ptr<platform::os::Event> stop_ = platform::os::Event::Create(platform::os::ResetMode::kManual, false);
  TestPki pki_;
  // Built from pki_, so it has to stay declared after it: members are initialised in the order of
  // their declaration.
  LoopbackServer collector_{pki_.Valid()};
  ClientHarness harness_;
};

TEST_F(AnalyticsSenderTest, AnErrorEventIsOneGetOfExactlyItsTargetAndHeaders) {
  harness_.LinkUp();
  AnalyticsSender sender(harness_.link, harness_.properties, Collector(collector_.Port()), stop_);
  sender.SendAnalyticsEvent(AnalyticsKind::kError, L"14");
  // The request has to arrive before Stop, which ends a request still under way; stopping first
  // could leave the collector with nothing to check.
  ASSERT_TRUE(collector_.WaitForRequests(1, 10s));
  sender.Stop();
  const auto requests = collector_.Requests();
  ASSERT_EQ(requests.size(), 1U);
  const auto& request = requests[0];
  EXPECT_EQ(request.method, "GET");
  EXPECT_EQ(request.target, "/collect?v=1&tid=UA-58-1&t=event&cid=G-1&ec=kws&ea=error&el=%2314");
  EXPECT_EQ(request.Header("User-Agent"), "quorv! Veilpath");
  EXPECT_EQ(request.Header("Cache-Control"), "no-cache");
  EXPECT_EQ(request.Header("Host"), "localhost:" + std::to_string(collector_.Port()));
  // Comparing the whole set of names makes an extra header fail the test as surely as a missing
  // one.
  std::set<std::string> names;
  for (const auto& [name, value] : request.headers) names.insert(name);
  EXPECT_EQ(names, (std::set<std::string>{"Host", "User-Agent", "Cache-Control"})) << "no cookie, nothing else";
  EXPECT_TRUE(request.body.empty());
}

TEST_F(AnalyticsSenderTest, AnUnreachableServiceGivesAnEmptyClientId) {
  // LinkUp is not called here, so the GUID set in the fixture stays out of reach and cid is empty.
  // The event is still sent, with the build number from the properties.
  AnalyticsSender sender(harness_.link, harness_.properties, Collector(collector_.Port()), stop_);
  sender.SendAnalyticsEvent(AnalyticsKind::kRun, {});
  ASSERT_TRUE(collector_.WaitForRequests(1, 10s));
  sender.Stop();
  EXPECT_EQ(collector_.Requests()[0].target, "/collect?v=1&tid=UA-58-1&t=event&cid=&ec=kws&ea=run&el=build%20%234000");
}

// A new event for each call, so that the failing and refused senders do not share stop_ with the
// silent one.
std::shared_ptr<platform::os::Event> NewStopEvent() {
  return platform::os::Event::Create(platform::os::ResetMode::kManual, false);
}

TEST_F(AnalyticsSenderTest, AFailingCollectorIsNeitherRetriedNorWaitedFor) {
  // One that answers with an error.
  collector_.Script("/collect", {.status = 503});
  AnalyticsSender failing(harness_.link, harness_.properties, Collector(collector_.Port()), NewStopEvent());
  failing.SendAnalyticsEvent(AnalyticsKind::kRun, {});
  // One that refuses the connection.
  std::uint16_t refusing = 0;
  {
    // The server lives only to be given a port. It is gone at the end of this block, before the
    // sender tries that port.
    const LoopbackServer gone(pki_.Valid());
    refusing = gone.Port();
  }
  AnalyticsSender refused(harness_.link, harness_.properties, Collector(refusing), NewStopEvent());
  refused.SendAnalyticsEvent(AnalyticsKind::kError, L"3");
  // One that takes the connection and never says a word: the stop ends its request.
  RawTcpServer mute("", RawTcpServer::After::kStaySilent);
  AnalyticsSender silent(harness_.link, harness_.properties, Collector(mute.Port()), stop_);
  silent.SendAnalyticsEvent(AnalyticsKind::kRun, {});
  // Only these two servers can tell that an attempt arrived; the refused one leaves no trace to
  // wait for.
  ASSERT_TRUE(collector_.WaitForRequests(1, 10s));
  ASSERT_TRUE(mute.WaitForConnections(1, 10s));
  // The silent sender is stopped while its request is still unanswered, so this returns only if
  // Stop does not wait for a reply.
  silent.Stop();
  refused.Stop();
  failing.Stop();
  EXPECT_EQ(collector_.Requests().size(), 1U) << "no second attempt";
  // With 0ms this looks at the count as it stands; the senders are already stopped, so there is
  // nothing left to wait for.
  EXPECT_FALSE(mute.WaitForConnections(2, 0ms)) << "no second attempt";
  silent.SendAnalyticsEvent(AnalyticsKind::kRun, {});
  failing.SendAnalyticsEvent(AnalyticsKind::kRun, {});
  EXPECT_EQ(collector_.Requests().size(), 1U) << "nothing after the stop";
}

}  // namespace
}  // namespace Veilpath::testing

/*
 * Checks how an analytics event becomes a query string and how run and error events get their
 * values. BuildAnalyticsQuery is given literal events; FillRunEvent and FillErrorEvent take the
 * build number from the properties and the client id over the link.
 */
#include "client/app/services/analytics_event.h"

#include "tests/client/app/fixtures/client_harness.h"

#include <gtest/gtest.h>

namespace Veilpath::testing {
namespace {

TEST(AnalyticsEvent, TheQueryCarriesEveryValuePercentEncoded) {
  const AnalyticsEvent run{"{G-1}", L"kws", L"run", L"build #4000"};
  EXPECT_EQ(BuildAnalyticsQuery(run, L"UA-58-1"),
            "?v=1&tid=UA-58-1&t=event&cid=%7bG-1%7d&ec=kws&ea=run&el=build%20%234000");
  // The "&" and "=" inside the client id come out as %26 and %3d and the line break as %0d%0a, so
  // each value stays within its own parameter.
  const AnalyticsEvent hostile{"a&cid=b", L"kws", L"error", L"#1 2\r\nHost: x"};
  EXPECT_EQ(BuildAnalyticsQuery(hostile, L"UA?x"),
            "?v=1&tid=UA%3fx&t=event&cid=a%26cid%3db&ec=kws&ea=error&el=%231%202%0d%0aHost%3a%20x");
}

TEST(AnalyticsEvent, RunAndErrorEventsTakeTheBuildTheNumberAndTheServicesId) {
  ClientHarness harness;
  harness.properties.Set(L"registry://LocalMachine/Veilpath/VersionBuild", std::uint32_t{4000});
  harness.service.SetClientGuid("{G-1}");
  AnalyticsEvent event;
  FillRunEvent(event, harness.properties, harness.link);
  EXPECT_EQ(event.label, L"build #4000");
  EXPECT_EQ(event.action, L"run");
  EXPECT_EQ(event.category, L"kws");
  EXPECT_EQ(event.client_id, "") << "not linked: no id";
  harness.LinkUp();
  FillErrorEvent(event, L"14", harness.link);
  EXPECT_EQ(event.label, L"#14");
  EXPECT_EQ(event.action, L"error");
  EXPECT_EQ(event.client_id, "{G-1}");
}

}  // namespace
}  // namespace Veilpath::testing

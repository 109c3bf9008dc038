/*
 * Runs the real optimal-location thread on a manual clock and follows it through the lengths of
 * its timed waits. A test sets the refresh event, waits until the thread has begun its next timed
 * wait and only then advances the clock, since an earlier advance would not count towards that
 * wait. The tests show a resolved entry lasting for its time to live, then giving way to the
 * generic one.
 */
#include "service/engine/backend/optimal_location.h"

#include "tests/service/engine/backend/dns_proxy_fixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace Veilpath::testing {
namespace {

using std::chrono::seconds;

TEST_F(BackendDnsProxy, ResolvedEntryFallsBackWhenItExpires) {
  Resolve(kPublicAddress, 600, "de1.vpn.test");
  StartOptimalLocationThread();
  engine_->Events().RefreshOptimalLocationEvent()->Set();
  ASSERT_TRUE(TimedWaitsReach(*clock_, 1));
  EXPECT_EQ(clock_->TimedWaits().at(0), seconds(600));
  EXPECT_EQ(Optimal().HostName, L"de1.vpn.test");

  clock_->Advance(seconds(600));
  // The thread restores the entry some time after the clock moves, so the test has to poll for it.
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
  // The new wait covers just what is left of the first answer's life: 600 - 200 = 400 s.
  EXPECT_EQ(clock_->TimedWaits().at(1), seconds(400));

  // So does a failed lookup.
  clock_->Advance(seconds(100));
  PutStatus(*engine_, VpnState::StateReady, VpnError::ErrorNone);
  backend_.AnswerResolve(kGateway, {"<html>"});
  engine_->Events().RefreshOptimalLocationEvent()->Set();
  ASSERT_TRUE(TimedWaitsReach(*clock_, 3));
  // The failed look-up neither extends nor drops the schedule: 400 - 100 = 300 s remain.
  EXPECT_EQ(clock_->TimedWaits().at(2), seconds(300));
  // The first look-up and the failed one; the request made while connected never reached the
  // proxy.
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
  // Taking empties the recorder and the two callbacks may arrive in different polls, so they are
  // gathered in one list.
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
  // Nothing signals that a request was ignored, so the thread gets 100 ms of real time in which a
  // wrong look-up would show.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(ProxyRequests(), 0u);

  PutStatus(*engine_, VpnState::StateReady, VpnError::ErrorNone);
  engine_->Events().RefreshOptimalLocationEvent()->Set();
  // A look-up now shows that the thread outlived the ignored request and still answers the event.
  ASSERT_TRUE(Eventually([&] { return ProxyRequests() == 1; }));
}

}  // namespace
}  // namespace Veilpath::testing

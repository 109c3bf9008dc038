/*
 * Checks how the engine reacts to unsecured wifi: a table test runs the auto-connect decision for
 * 40 combinations of settings, and the other tests report joining or leaving a network in a given
 * state. Settings, server list and state are put in place before the engine is called. Two queues
 * are then drained and compared: the recorder holds what the host was told, the journal what the
 * connection was asked to do. Taking from them empties them, so an entry counts for the step that
 * caused it.
 */
#include "platform/os/wait.h"
#include "tests/service/engine/core/engine_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Veilpath::testing {
namespace {

using Strings = std::vector<std::string>;

// The table's server list holds this id beside 0. The next one is left out of it, so preferring 12
// has to fall back to "connect 0".
constexpr std::int32_t kListedServer = 7;
constexpr std::int32_t kUnlistedServer = 12;

ServerList ServersWithOptimalAnd(std::int32_t id) {
  ServerEntry optimal;
  optimal.Id = 0;
  ServerEntry server;
  server.Id = id;
  return {optimal, server};
}

class EngineCoreAutoConnect : public EngineCoreFixture {
 protected:
  // A wait of 0 ms only polls: it tells whether the event is signalled already and does not block
  // when it isn't.
  bool OptimalLocationRequested() {
    return platform::os::WaitOne(engine_->Events().RefreshOptimalLocationEvent(), platform::os::Milliseconds(0),
                                 platform::os::RealClock::Instance())
        .signalled();
  }
};

struct DecisionCase {
  std::int32_t mode;
  bool callbacks_installed;
  bool ssid_listed;
  bool preferred_listed;
};

// What the decision does, as its users see it: a listed network connects to
// the optimal location at once; otherwise nothing happens before the host is
// ready; then "ask" (1, and anything above 2) raises the toaster and
// "connect" (2) connects to the preferred server when listed.
struct Outcome {
  Strings connection;
  Strings callbacks;
};

Outcome Expected(const DecisionCase& row) {
  // The order of the checks is the rule: a listed network comes before the host's readiness and
  // the mode, so mode 0 without callbacks still expects "connect 0" when the network is listed.
  if (row.ssid_listed) return {{"connect 0"}, {}};
  if (!row.callbacks_installed) return {};
  if (row.mode == 1 || row.mode == 3) return {{}, {"toaster 0 cafe"}};
  if (row.mode == 2) {
    // The journal is compared in order, so the mark has to come before the connection.
    return {{"auto-connect mark 1", row.preferred_listed ? "connect 7" : "connect 0"}, {}};
  }
  return {};
}

TEST_F(EngineCoreAutoConnect, DecidesByListModeHostAndPreferredServer) {
  for (const std::int32_t mode : {-1, 0, 1, 2, 3}) {
    for (const bool callbacks_installed : {false, true}) {
      for (const bool ssid_listed : {false, true}) {
        for (const bool preferred_listed : {false, true}) {
          const DecisionCase row{mode, callbacks_installed, ssid_listed, preferred_listed};
          SCOPED_TRACE("mode " + std::to_string(mode) + " callbacks " + std::to_string(callbacks_installed) +
                       " ssid listed " + std::to_string(ssid_listed) + " preferred listed " +
                       std::to_string(preferred_listed));
          environment_->SetIntSetting(SettingId::AutoconnectMode, mode);
          // The setting is a list split at "$". The network stands second in it, so a match on the
          // first name alone would fail these rows.
          environment_->SetStringSetting(SettingId::ConnectOnSSID, ssid_listed ? L"home$cafe" : L"home");
          environment_->SetIntSetting(SettingId::PreferredServer, preferred_listed ? kListedServer : kUnlistedServer);
          engine_->SetServerList(ServersWithOptimalAnd(kListedServer));
          engine_->SetCallbacksInstalled(callbacks_installed);
          engine_->SetLastUnsecuredSsid(L"cafe");
          // Drops whatever the setup above reported, leaving the decision's own callbacks to
          // compare.
          recorder_.Take();

          engine_->AutoConnectDecision();

          const auto expected = Expected(row);
          EXPECT_EQ(journal_->Take(), expected.connection);
          EXPECT_EQ(recorder_.Take(), expected.callbacks);
          // Holds for all 40 rows, even those where nothing else is expected to happen.
          EXPECT_TRUE(OptimalLocationRequested());
        }
      }
    }
  }
}

TEST_F(EngineCoreAutoConnect, UnsecuredWifiWhileReadyRunsTheDecisionAndTellsTheHost) {
  Prepare(VpnState::StateReady);
  environment_->SetStringSetting(SettingId::ConnectOnSSID, L"cafe");

  engine_->OnWifiWatchdogEvent({.kind = WifiWatchdogEvent::kUnsecuredConnected, .ssid = L"cafe"});

  EXPECT_EQ(recorder_.Take(), (Strings{"status 2/0"}));
  EXPECT_EQ(journal_->Take(), (Strings{"connect 0"}));
  EXPECT_TRUE(engine_->GetStatus().OnUnsecuredWifi);
  EXPECT_EQ(engine_->LastUnsecuredSsid(), L"cafe");
  EXPECT_EQ(environment_->unsecured_wifi_notices.load(), 1);
}

TEST_F(EngineCoreAutoConnect, UnsecuredWifiWhileConnectedOnlyMarksTheStatus) {
  Prepare(VpnState::StateConnected);
  environment_->SetStringSetting(SettingId::ConnectOnSSID, L"cafe");
  // Mode 2 and a listed network would each connect if the decision ran, so the empty journal and
  // the unsignalled refresh event show that it did not.
  environment_->SetIntSetting(SettingId::AutoconnectMode, 2);

  engine_->OnUnsecuredWiFiConnected(L"cafe");

  EXPECT_EQ(recorder_.Take(), (Strings{"status 3/0"}));
  EXPECT_TRUE(journal_->Take().empty());
  EXPECT_FALSE(OptimalLocationRequested());
  EXPECT_TRUE(engine_->GetStatus().OnUnsecuredWifi);
  EXPECT_EQ(environment_->unsecured_wifi_notices.load(), 1);
}

TEST_F(EngineCoreAutoConnect, LeavingTheNetworkClearsTheMarkAndLeavesTheConnectionAlone) {
  Prepare(VpnState::StateConnected);
  engine_->OnUnsecuredWiFiConnected(L"cafe");
  // Drops the notice of joining: the single "status 3/0" expected below is then the one for
  // leaving, and the unknown kind adds no second.
  recorder_.Take();

  engine_->OnWifiWatchdogEvent({.kind = WifiWatchdogEvent::kUnsecuredDisconnected});
  engine_->OnWifiWatchdogEvent({.kind = 5});  // unknown kinds are ignored

  EXPECT_EQ(recorder_.Take(), (Strings{"status 3/0"}));
  EXPECT_TRUE(journal_->Take().empty());
  EXPECT_FALSE(engine_->GetStatus().OnUnsecuredWifi);
}

}  // namespace
}  // namespace Veilpath::testing

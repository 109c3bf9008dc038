/*
 * Runs the engine's handling of an ended connection on the calling thread, with fake parts and no
 * real VPN. A helper first fills every field that belongs to a connection, then the tests compare
 * what is left in the status, the events, the recorded callbacks and the journal of the fakes.
 * They cover the ordinary clean-up, a change of the server list in the middle of it, and an end
 * reported while the engine is already in the ready state.
 */
#include "platform/os/event.h"
#include "platform/os/wait.h"
#include "tests/service/engine/core/engine_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Veilpath::testing {
namespace {

using Strings = std::vector<std::string>;

class EngineCoreConnectionEnded : public EngineCoreFixture {
 protected:
  // A connection in the given state with all its data filled in.
  void PrepareConnection(VpnState state, VpnError error) {
    // The table test compares the callbacks without emptying the recorder first, so this
    // preparation must not raise any. That is why the change is made without notification.
    engine_->ChangeStatus(
        [&](ServiceStatus& status) {
          status.State = state;
          status.Error = error;
          status.StatusTimeStamp = 1234;
          status.ConnectedAddress = L"10.8.0.1";
          status.CurrentServer.Id = 7;
          status.CurrentServer.HostName = L"de1.example";
          status.ConnectionMethod = VpnConnectionMethod::MethodIpHelperApi;
          status.ConnectKind = VpnConnectKind::ConnectExplicitId;
          return false;
        },
        false);
    engine_->SetReconnectPending(true);
    engine_->SetLastUnsecuredSsid(L"cafe");
    // The event is set here and the connected event is reset below so that both have to change
    // visibly: a clean-up drops the first and signals the second.
    engine_->Events().SetQuorvVpnShutdownEvent(platform::os::Event::Create(platform::os::ResetMode::kManual, false));
    engine_->Events().ConnectedEvent()->Reset();
  }

  // A wait of zero milliseconds reads the event's state without blocking.
  bool Connected() {
    return platform::os::WaitOne(engine_->Events().ConnectedEvent(), platform::os::Milliseconds(0),
                                 platform::os::RealClock::Instance())
        .signalled();
  }
};

// These four steps are expected in this order for every row, also where the error state is kept or
// a retry is pending.
const Strings kCleanUp = {"restore dns policy", "release slot", "auto-connect mark 0", "stop reason 0"};

TEST_F(EngineCoreConnectionEnded, CleansUpByStateAndRetry) {
  struct Case {
    const char* name;
    VpnState state;
    VpnError error;
    bool retry_with_dynamic_method;
    bool raise_toaster;
    Strings callbacks;
    VpnState final_state;
    VpnError final_error;
  };
  using enum VpnState;
  using enum VpnError;
  // In the callback texts a status is written as state/error, so "status 5/28" is
  // StateDisconnecting with ErrorDnsNotSetCorrectly. A "state" entry appears only in rows where
  // the state really changes to ready; the kept states raise the status alone. The "cafe" of the
  // toaster row is the SSID stored by the preparation.
  const std::vector<Case> cases = {
      {"connected", StateConnected, ErrorNone, false, false, {"state 2", "status 2/0"}, StateReady, ErrorNone},
      {"connected, toaster asked for",
       StateConnected,
       ErrorNone,
       false,
       true,
       {"state 2", "status 2/0", "toaster 3 cafe"},
       StateReady,
       ErrorNone},
      {"disconnecting after a failure",
       StateDisconnecting,
       ErrorServerFull,
       false,
       false,
       {"state 2", "status 2/0"},
       StateReady,
       ErrorNone},
      {"error state is kept",
       StateError,
       ErrorOpenVpnProcessFailed,
       false,
       false,
       {"status 1/7"},
       StateError,
       ErrorOpenVpnProcessFailed},
      {"a retry keeps the state",
       StateDisconnecting,
       ErrorDnsNotSetCorrectly,
       true,
       false,
       {"status 5/28"},
       StateDisconnecting,
       ErrorDnsNotSetCorrectly},
  };
  // One engine serves all rows, so each row must fill the whole connection again and set the retry
  // flag both ways. The Take calls below empty the recorder and the journal for the next row.
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    PrepareConnection(row.state, row.error);
    Connection().retry_with_dynamic_method = row.retry_with_dynamic_method;

    engine_->OnConnectionEnded(row.raise_toaster);

    EXPECT_EQ(recorder_.Take(), row.callbacks);
    EXPECT_EQ(journal_->Take(), kCleanUp);
    const auto status = engine_->GetStatus();
    EXPECT_EQ(status.State, row.final_state);
    EXPECT_EQ(status.Error, row.final_error);
    EXPECT_EQ(status.StatusTimeStamp, 0);
    EXPECT_EQ(status.ConnectedAddress, L"");
    EXPECT_EQ(status.CurrentServer, ServerEntry{});
    EXPECT_EQ(status.ConnectionMethod, VpnConnectionMethod::MethodNone);
    EXPECT_EQ(status.ConnectKind, VpnConnectKind::ConnectNone);
    EXPECT_FALSE(engine_->ReconnectPending());
    EXPECT_EQ(engine_->Events().QuorvVpnShutdownEvent(), nullptr);
    EXPECT_TRUE(Connected());
  }
}

// The end of a connection changes only its own fields: a server list that
// another thread stored meanwhile stays.
TEST_F(EngineCoreConnectionEnded, KeepsAChangeMadeMeanwhile) {
  PrepareConnection(VpnState::StateConnected, VpnError::ErrorNone);
  ServerEntry fresh;
  fresh.HostName = L"fresh.example";
  // The hook runs while the end of the connection is being handled and stands for another thread
  // storing a list at that moment. Writing back a whole status copied earlier would lose the fresh
  // list.
  Connection().on_retry_query = [this, fresh] { engine_->SetServerList({fresh}); };

  engine_->OnConnectionEnded(false);

  EXPECT_EQ(engine_->GetStatus().Servers, ServerList{fresh});
  EXPECT_EQ(engine_->GetStatus().State, VpnState::StateReady);
}

TEST_F(EngineCoreConnectionEnded, InReadyOnlyStampsTheTime) {
  PrepareConnection(VpnState::StateReady, VpnError::ErrorNone);

  // The toaster is asked for, yet none may appear, because no connection was ended.
  engine_->OnConnectionEnded(true);

  EXPECT_TRUE(recorder_.Take().empty());
  EXPECT_TRUE(journal_->Take().empty());
  const auto status = engine_->GetStatus();
  EXPECT_EQ(status.StatusTimeStamp, engine_->Now());
  // The address, the pending reconnect and both events stay as prepared, which shows that the
  // clean-up was skipped as a whole.
  EXPECT_EQ(status.ConnectedAddress, L"10.8.0.1");
  EXPECT_TRUE(engine_->ReconnectPending());
  EXPECT_NE(engine_->Events().QuorvVpnShutdownEvent(), nullptr);
  EXPECT_FALSE(Connected());
}

}  // namespace
}  // namespace Veilpath::testing

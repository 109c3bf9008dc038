/*
 * Checks how the engine stores its status and which callbacks and log lines each change produces,
 * without starting a thread or making a part. A table sets a state and an error, performs one
 * change and compares the recorded callbacks with what is stored. Further tests cover log names
 * and lines, ping results and the copying of the server list. The last one changes different
 * fields from three threads at once.
 */
#include "service/engine/common/vpn_exception.h"
#include "service/engine/core/veilpath_engine.h"
#include "tests/service/engine/common/log_fixture.h"
#include "tests/service/engine/core/callback_recorder.h"
#include "tests/service/engine/core/engine_fakes.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace Veilpath::testing {
namespace {

using Strings = std::vector<std::string>;

// An engine without threads or parts, with recording callbacks.
struct BareEngine {
  // The body runs after both members are constructed, so the recorder is ready here although it is
  // declared after the engine.
  BareEngine() { engine->Callbacks().Install(recorder.Callbacks(engine)); }

  void Prepare(VpnState state, VpnError error) { PutStatus(*engine, state, error); }

  std::shared_ptr<VeilpathEngine> engine = VeilpathEngine::Create(EngineParts{});
  CallbackRecorder recorder;
};

// All fields but these two keep their defaults.
ServiceStatus Record(VpnState state, VpnError error) {
  ServiceStatus status;
  status.State = state;
  status.Error = error;
  return status;
}

// One change of the status: where it starts, what is called, which callbacks it raises, and what
// is stored afterwards. The callbacks and the stored record are listed apart because they can
// differ.
struct SequenceCase {
  const char* name;
  VpnState initial_state;
  VpnError initial_error;
  std::function<void(VeilpathEngine&)> action;
  Strings callbacks;
  VpnState stored_state;
  VpnError stored_error;
};

TEST(EngineCoreStatus, RaisesTheCallbacksOfEachChangeInTheirOrder) {
  using enum VpnState;
  using enum VpnError;
  // The texts hold enum numbers: "status 2/6" is StateReady with ErrorUnknownServer. The order
  // depends on the call: SetError raises the status before the error, UpdateStatus the error
  // before the status. A record of StateConnected with ErrorServerFull is reported as "status 3/8"
  // but stored without the error.
  const std::vector<SequenceCase> cases = {
      {"same state again",
       StateReady,
       ErrorNone,
       [](VeilpathEngine& e) { EXPECT_FALSE(e.SetState(StateReady)); },
       {},
       StateReady,
       ErrorNone},
      {"new state",
       StateInitializing,
       ErrorNone,
       [](VeilpathEngine& e) { EXPECT_TRUE(e.SetState(StateReady)); },
       {"state 2", "status 2/0"},
       StateReady,
       ErrorNone},
      {"settled state clears the error silently",
       StateError,
       ErrorHttps,
       [](VeilpathEngine& e) { e.SetState(StateConnected); },
       {"state 3", "status 3/0"},
       StateConnected,
       ErrorNone},
      {"unsettled state keeps the error",
       StateConnecting,
       ErrorHttps,
       [](VeilpathEngine& e) { e.SetState(StateError); },
       {"state 1", "status 1/1"},
       StateError,
       ErrorHttps},
      {"same error again",
       StateError,
       ErrorHttps,
       [](VeilpathEngine& e) { e.SetError(ErrorHttps, true); },
       {},
       StateError,
       ErrorHttps},
      {"error 0",
       StateError,
       ErrorHttps,
       [](VeilpathEngine& e) { e.SetError(ErrorNone, true); },
       {},
       StateError,
       ErrorNone},
      {"new error: status first, then the error",
       StateReady,
       ErrorNone,
       [](VeilpathEngine& e) { e.SetError(ErrorUnknownServer, true); },
       {"status 2/6", "error 6 refresh=0"},
       StateReady,
       ErrorUnknownServer},
      {"new error without notification",
       StateError,
       ErrorNone,
       [](VeilpathEngine& e) { e.SetError(ErrorNoInternetConnection, false); },
       {},
       StateError,
       ErrorNoInternetConnection},
      {"record Connected with an error",
       StateConnecting,
       ErrorNone,
       [](VeilpathEngine& e) { e.UpdateStatus(Record(StateConnected, ErrorServerFull), true); },
       {"state 3", "status 3/8"},
       StateConnected,
       ErrorNone},
      {"record with a new state and error: state, error, status",
       StateInitializing,
       ErrorNone,
       [](VeilpathEngine& e) { e.UpdateStatus(Record(StateError, ErrorHttps), true); },
       {"state 1", "error 1 refresh=0", "status 1/1"},
       StateError,
       ErrorHttps},
      {"record without notification",
       StateInitializing,
       ErrorNone,
       [](VeilpathEngine& e) { e.UpdateStatus(Record(StateError, ErrorHttps), false); },
       {},
       StateError,
       ErrorHttps},
      {"same record again",
       StateError,
       ErrorHttps,
       [](VeilpathEngine& e) { e.UpdateStatus(Record(StateError, ErrorHttps), true); },
       {"status 1/1"},
       StateError,
       ErrorHttps},
      {"field change reports the changed record",
       StateReady,
       ErrorNone,
       [](VeilpathEngine& e) {
         // The function edits the record in place. Because it changes the state, a state callback
         // comes before the status one, just as with SetState.
         e.ChangeStatus(
             [](ServiceStatus& status) {
               status.State = StateConnecting;
               return true;
             },
             true);
       },
       {"state 4", "status 4/0"},
       StateConnecting,
       ErrorNone},
      {"server list",
       StateReady,
       ErrorNone,
       [](VeilpathEngine& e) { e.SetServerList({ServerEntry{}}); },
       {"server list"},
       StateReady,
       ErrorNone},
      {"toaster",
       StateReady,
       ErrorNone,
       [](VeilpathEngine& e) { e.RaiseToaster(ToasterKind::ToasterAskForAutoConnect, L"cafe"); },
       {"toaster 0 cafe"},
       StateReady,
       ErrorNone},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    // Each row gets its own engine, so no status or callback carries over.
    BareEngine bare;
    // Must raise nothing itself, since the recorder is not emptied before the action.
    bare.Prepare(row.initial_state, row.initial_error);
    row.action(*bare.engine);
    EXPECT_EQ(bare.recorder.Take(), row.callbacks);
    const auto status = bare.engine->GetStatus();
    EXPECT_EQ(status.State, row.stored_state);
    EXPECT_EQ(status.Error, row.stored_error);
  }
}

TEST(EngineCoreStatus, NamesStatesErrorsAndToastersAsTheLogShowsThem) {
  EXPECT_EQ(LogName(VpnState::StateReady), L"StateReady/StateDisconnected");
  EXPECT_EQ(LogName(VpnState::StateInstallingDriver), L"StateInstallingDriver");
  EXPECT_EQ(LogName(VpnError::ErrorServiceUnavailableInClientLocation), L"ErrorServiceUnavailableInClientLocation");
  EXPECT_EQ(LogName(VpnError::ErrorDnsNotSetCorrectly), L"ErrorDnsNotSetCorrectly");
  // An error number without a name is written as its digits, whereas a toaster without a name, as
  // below, gives an empty text.
  EXPECT_EQ(LogName(static_cast<VpnError>(9)), L"9");
  EXPECT_EQ(LogName(ToasterKind::ToasterNotifyAutoReconnecting), L"ToasterNotifyAutoReconnecting");
  EXPECT_EQ(LogName(ToasterKind::ToasterZPXCrossSellLate), L"");
}

class EngineCoreStatusLog : public LogTest {};

TEST_F(EngineCoreStatusLog, WritesStateErrorAndToasterNames) {
  BareEngine bare;
  bare.engine->SetState(VpnState::StateReady);
  // The notification is turned off, but the error is still written to the log.
  bare.engine->SetError(VpnError::ErrorHttps, false);
  bare.engine->RaiseToaster(ToasterKind::ToasterNotifyAutoDisconnected, L"cafe");
  std::vector<std::wstring> bodies;
  for (const auto& line : ReadLines(LogPath())) bodies.push_back(Body(line));
  EXPECT_EQ(bodies, (std::vector<std::wstring>{L"StateReady/StateDisconnected", L"ErrorHttps",
                                               L"ToasterNotifyAutoDisconnected"}));
}

TEST_F(EngineCoreStatusLog, WritesWhatUnsecuredWifiAndTheEndOfAConnectionDid) {
  BareEngine bare;
  // Preparing the status writes no line, so the log holds only what the three calls below produce.
  bare.Prepare(VpnState::StateConnected, VpnError::ErrorNone);
  bare.engine->OnUnsecuredWiFiConnected(L"cafe");
  bare.engine->OnUnsecuredWiFiDisconnected();
  bare.engine->OnConnectionEnded(false);
  const auto lines = ReadLines(LogPath());
  // Stops the test here if a line is missing, because the indexes below would otherwise run past
  // the end.
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(Body(lines[0]), L"OnUnsecuredWiFiConnected: Connected first unsecured Wifi.");
  EXPECT_EQ(Body(lines[1]), L"OnUnsecuredWiFiDisconnected: disconnected last active unsecured Wifi.");
  EXPECT_EQ(Body(lines[2]), L"StateReady/StateDisconnected");
  // Compared as a whole line and not by its body: the end of a connection is marked by 70 dashes
  // with nothing in front of them.
  EXPECT_EQ(lines[3], std::wstring(70, L'-'));
}

TEST(EngineCoreStatus, KeepsDnsServersAgainstAnEmptyText) {
  BareEngine bare;
  bare.engine->SetDnsServers("10.0.0.53");
  // An empty text means no change, so the address stored before stays. Neither call raises a
  // callback.
  bare.engine->SetDnsServers("");
  EXPECT_EQ(bare.engine->GetStatus().DnsServers, "10.0.0.53");
  EXPECT_TRUE(bare.recorder.Take().empty());
}

TEST(EngineCoreStatus, StoresPingResultsInTheListedEntry) {
  BareEngine bare;
  ServerEntry listed;
  listed.HostName = L"de1.example";
  listed.PingMs = 50;
  listed.LastPingTime = 7;
  bare.engine->SetServerList({listed});
  // Discards the callback of the new list, so the last line of the test can show that storing ping
  // results raises none.
  bare.recorder.Take();

  bare.engine->StorePingResult(listed, 0);  // nothing measured: unchanged
  EXPECT_EQ(bare.engine->GetStatus().Servers[0], listed);
  bare.engine->StorePingResult(listed, 25);
  EXPECT_EQ(bare.engine->GetStatus().Servers[0].PingMs, 25);
  EXPECT_EQ(bare.engine->GetStatus().Servers[0].LastPingTime, bare.engine->Now());
  // A result of -1 is stored as it is, but the time goes back to 0, unlike the 25 above, which
  // took the current time. The entry is still found although its ping value no longer equals the
  // one in the argument, so the whole entry is not what is matched.
  bare.engine->StorePingResult(listed, -1);
  EXPECT_EQ(bare.engine->GetStatus().Servers[0].PingMs, -1);
  EXPECT_EQ(bare.engine->GetStatus().Servers[0].LastPingTime, 0);

  // A host name that is not in the list is an error for the caller and is not added.
  ServerEntry gone;
  gone.HostName = L"gone.example";
  try {
    bare.engine->StorePingResult(gone, 30);
    FAIL() << "no exception";
  } catch (const VpnException& error) {
    EXPECT_EQ(error.Message, L"pinged server is not in server list");
  }
  EXPECT_TRUE(bare.recorder.Take().empty());
}

TEST(EngineCoreStatus, AStatusCopySharesTheListAndKeepsWhatItSaw) {
  BareEngine bare;
  ServerEntry first;
  first.HostName = L"de1.example";
  first.PingMs = 50;
  ServerEntry second;
  second.HostName = L"fr1.example";
  bare.engine->SetServerList({first, second});
  // Taken before the changes and compared again after each of them. Holding it must not let later
  // writes show through.
  const ServiceStatus before = bare.engine->GetStatus();
  EXPECT_TRUE(bare.engine->GetStatus().Servers.SharesWith(before.Servers)) << "a copy is a reference";
  bare.engine->OnUnsecuredWiFiConnected(L"open");
  EXPECT_TRUE(bare.engine->GetStatus().Servers.SharesWith(before.Servers)) << "other fields leave the list alone";

  // The engine has to replace its list here instead of editing the shared entries, or the earlier
  // copy would change as well.
  bare.engine->StorePingResult(second, 25);
  const ServiceStatus pinged = bare.engine->GetStatus();
  EXPECT_EQ(pinged.Servers[1].PingMs, 25);
  EXPECT_EQ(pinged.Servers[0], first);
  EXPECT_EQ(before.Servers, (ServerList{first, second})) << "the earlier copy kept its entries";

  bare.engine->SetServerList({second});
  EXPECT_EQ(bare.engine->GetStatus().Servers.size(), 1u);
  // The copy with the ping result still has its two entries after the engine's list was replaced
  // by a shorter one.
  EXPECT_EQ(pinged.Servers[1].PingMs, 25);
  EXPECT_EQ(before.Servers.size(), 2u);
}

// Threads change different fields at once: no change may be lost, and a ping
// result never brings back a list that was replaced meanwhile.
TEST(EngineCoreStatus, ConcurrentChangesOfDifferentFieldsAreAllKept) {
  BareEngine bare;
  // Removes the recording callbacks, so the three threads exercise only the engine's own status.
  bare.engine->Callbacks().Install({});
  // The ping thread looks for an entry from its first round on. Without one the call would throw,
  // and an exception that leaves a thread ends the whole program.
  bare.engine->SetServerList(ServerList(1));
  constexpr int kRounds = 300;
  std::thread wifi([&] {
    // Each round ends with the connected call, so the flag must be true at the end unless another
    // thread's write undid it.
    for (int i = 0; i < kRounds; ++i) {
      bare.engine->OnUnsecuredWiFiDisconnected();
      bare.engine->OnUnsecuredWiFiConnected(L"open");
    }
  });
  std::thread servers([&] {
    for (int i = 1; i <= kRounds; ++i) {
      // The sizes run from 1 to 5, for example 2 for i = 1 and 1 for i = 5. The list is never
      // empty, so the ping thread always finds its entry.
      bare.engine->SetServerList(ServerList(static_cast<std::size_t>(i % 5 + 1)));
      // The toasters read the network name while the WiFi thread writes it.
      static_cast<void>(bare.engine->LastUnsecuredSsid());
    }
    // No round makes a list of 9. Any other size at the end would mean that a ping result wrote an
    // older list back.
    bare.engine->SetServerList(ServerList(9));
  });
  std::thread pings([&] {
    // Every list holds entries of the empty host name.
    for (int i = 1; i <= kRounds; ++i) bare.engine->StorePingResult(ServerEntry{}, i);
  });
  // All three threads must have ended before the status is read, as the expectations hold only for
  // the final values.
  wifi.join();
  servers.join();
  pings.join();
  const auto status = bare.engine->GetStatus();
  EXPECT_EQ(status.Servers.size(), 9u);
  EXPECT_TRUE(status.OnUnsecuredWifi);
}

}  // namespace
}  // namespace Veilpath::testing

/*
 * Calls the service's procedures through real client sessions and checks their result codes, the
 * events they set, how calls exclude one another and who may connect. Most tests start the server,
 * install the fake engine, script its connection or backend, and compare results with the journal.
 * Promises and futures hold a call at a known point inside the engine while other calls or the
 * shutdown run. Two numbers are kept apart throughout: a fault or transport error in the outcome's
 * error, and the procedure's own answer in its result.
 */
#include "ipc/command_interface.h"
#include "platform/os/wait.h"
#include "platform/rpc/fault.h"
#include "service/host/command/wire_conversion.h"
#include "tests/fixtures/as_user.h"
#include "tests/fixtures/line_reader.h"
#include "tests/fixtures/process_memory.h"
#include "tests/ipc/list_callers.h"
#include "tests/service/host/command/command_fixture.h"

#include <sys/socket.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace Veilpath::testing {
namespace {

using ipc::ServiceCommand;
using platform::rpc::Fault;
using std::chrono::milliseconds;

class CommandProceduresTest : public CommandServerFixture {
 protected:
  // Calls one procedure from 4 on with plain arguments and gives its result.
  static std::uint32_t CallProcedure(ipc::ServiceSession& session, ServiceCommand procedure) {
    std::int32_t number = 0;
    auto status = ipc::ZeroRecord<ipc::ServiceStatusRecord>();
    // One element is enough for the empty server list of a fresh engine. An array of none would be
    // answered with 87 instead of 0.
    std::vector<ipc::ServerWireRecord> list(1, ipc::ZeroRecord<ipc::ServerWireRecord>());
    const ipc::ServerWireRecord server = ToWire(ServerEntry{});
    // Called on the spot, so that the switch yields one constant outcome whichever procedure was
    // asked for.
    const auto outcome = [&]() {
      switch (procedure) {
        case ServiceCommand::SvcRequestStatusRefresh: return session.RequestStatusRefresh();
        case ServiceCommand::SvcReloadBackendSettings: return session.ReloadBackendSettings();
        case ServiceCommand::SvcPingServer: return session.PingServer(server, 0);
        case ServiceCommand::SvcPingServers: return session.PingServers(std::span(&server, 1), 0);
        case ServiceCommand::SvcConnectToServer: return session.ConnectToServer(5);
        case ServiceCommand::SvcConnectToOptimalLocation: return session.ConnectToOptimalLocation();
        case ServiceCommand::SvcDisconnectFromServer: return session.DisconnectFromServer();
        case ServiceCommand::SvcGetServerCount: return session.GetServerCount(number);
        case ServiceCommand::SvcGetServerList: return session.GetServerList(list, number);
        case ServiceCommand::SvcGetServiceStatus: return session.GetServiceStatus(status);
        case ServiceCommand::SvcRefreshStatusIfIdle: return session.RefreshStatusIfIdle();
        case ServiceCommand::SvcRequestOptimalLocationRefresh: return session.RequestOptimalLocationRefresh();
        // Carries an error, so a procedure without a case fails the check below instead of passing
        // as result 0.
        default: return ipc::CallOutcome{std::make_error_code(std::errc::invalid_argument), 0};
      }
    }();
    // A fault is a test failure here, so a value such as 21 returned to the caller is known to be
    // the procedure's own answer.
    EXPECT_FALSE(outcome.error) << static_cast<int>(procedure) << ": " << outcome.error.message();
    return outcome.result;
  }

  // The procedures that answer 21 while no engine is installed. Writing a user setting is not
  // among them, since it works without one.
  static constexpr ServiceCommand kEngineProcedures[] = {
      ServiceCommand::SvcRequestStatusRefresh, ServiceCommand::SvcReloadBackendSettings,
      ServiceCommand::SvcPingServer,           ServiceCommand::SvcPingServers,
      ServiceCommand::SvcConnectToServer,      ServiceCommand::SvcConnectToOptimalLocation,
      ServiceCommand::SvcDisconnectFromServer, ServiceCommand::SvcGetServerCount,
      ServiceCommand::SvcGetServerList,        ServiceCommand::SvcGetServiceStatus,
      ServiceCommand::SvcRefreshStatusIfIdle,  ServiceCommand::SvcRequestOptimalLocationRefresh,
  };

  static ServerList Servers(int count) {
    ServerList servers;
    for (int i = 0; i < count; ++i) {
      ServerEntry entry;
      entry.Id = i;
      entry.HostName = L"gw" + std::to_wstring(i) + L".example";
      servers.push_back(entry);
    }
    return servers;
  }
};

TEST_F(CommandProceduresTest, ResultOfEachProcedureBeforeWithAndAfterTheEngine) {
  StartServer();
  const auto session = Open();
  for (const auto procedure : kEngineProcedures) {
    EXPECT_EQ(CallProcedure(*session, procedure), 21u) << "before the engine: " << static_cast<int>(procedure);
  }
  EXPECT_EQ(session->WriteUserSetting(L"Settings", L"Language", L"1031").result, 0u) << "works without an engine";

  InstallEngine();
  // A value no other procedure here returns, which shows that the backend's code reaches the
  // client unchanged.
  Backend().on_get_settings = [] { return 900003u; };
  const std::pair<ServiceCommand, std::uint32_t> with_engine[] = {
      {ServiceCommand::SvcRequestStatusRefresh, 0},
      {ServiceCommand::SvcReloadBackendSettings, 900003},
      {ServiceCommand::SvcPingServer, 0},
      {ServiceCommand::SvcConnectToServer, 0},
      {ServiceCommand::SvcConnectToOptimalLocation, 0},
      {ServiceCommand::SvcDisconnectFromServer, 0},
      {ServiceCommand::SvcGetServerCount, 0},
      {ServiceCommand::SvcGetServerList, 0},
      {ServiceCommand::SvcGetServiceStatus, 0},
      {ServiceCommand::SvcRefreshStatusIfIdle, 0},
      {ServiceCommand::SvcRequestOptimalLocationRefresh, 0},
  };
  // The table's order is also the order of the journal checked below: "connect 5" is the connect
  // by id, "connect 0" comes from the optimal location, and then follows the disconnect.
  for (const auto& [procedure, result] : with_engine) {
    EXPECT_EQ(CallProcedure(*session, procedure), result) << "with the engine: " << static_cast<int>(procedure);
  }
  EXPECT_EQ(journal_->Take(), (std::vector<std::string>{"connect 5", "connect 0", "disconnect"}));

  // A hook that returns false stands for a connection that refuses the request, which the client
  // sees as 1287.
  Connection().on_connect = [](std::int32_t) { return false; };
  Connection().on_disconnect = [] { return false; };
  EXPECT_EQ(CallProcedure(*session, ServiceCommand::SvcConnectToServer), 1287u) << "refused";
  EXPECT_EQ(CallProcedure(*session, ServiceCommand::SvcDisconnectFromServer), 1287u) << "refused";

  // The session opened at the start stays usable after the stop, and the answer goes back to the
  // 21 it gave before the engine came.
  ASSERT_TRUE(slot_.Shutdown());
  for (const auto procedure : kEngineProcedures) {
    EXPECT_EQ(CallProcedure(*session, procedure), 21u) << "after stop: " << static_cast<int>(procedure);
  }
}

TEST_F(CommandProceduresTest, EventsAreSetForTheirProcedures) {
  StartServer();
  InstallEngine();
  const auto session = Open();
  auto& events = engine_->Events();
  auto& clock = platform::os::RealClock::Instance();
  const auto is_set = [&](const EventBlock::EventPtr& event) {
    // A wait of zero only asks for the event's state and never blocks the test.
    return platform::os::WaitOne(event, milliseconds(0), clock).signalled();
  };

  PutStatus(*engine_, VpnState::StateReady, VpnError::ErrorNone);
  // The result is 0 whether or not a refresh was started, so the event is the one sign of the
  // decision. Ready does not count as idle here, Error does.
  EXPECT_EQ(session->RefreshStatusIfIdle().result, 0u);
  EXPECT_FALSE(is_set(events.RefreshStatusNow())) << "not idle in state Ready";
  PutStatus(*engine_, VpnState::StateError, VpnError::ErrorHttps);
  EXPECT_EQ(session->RefreshStatusIfIdle().result, 0u);
  EXPECT_TRUE(is_set(events.RefreshStatusNow()));
  EXPECT_EQ(session->RequestStatusRefresh().result, 0u);
  EXPECT_TRUE(is_set(events.RefreshStatusNow()));
  EXPECT_EQ(session->RequestOptimalLocationRefresh().result, 0u);
  EXPECT_TRUE(is_set(events.RefreshOptimalLocationEvent()));
}

TEST_F(CommandProceduresTest, ServerCountAndListFollowTheCallersArray) {
  StartServer();
  InstallEngine();
  const auto session = Open();
  // Starts at -1 so that a returned 0 can be told from a value that was never written.
  std::int32_t count = -1;
  ASSERT_TRUE(session->GetServerCount(count).Succeeded());
  EXPECT_EQ(count, 0) << "an empty list";

  engine_->SetServerList(Servers(3));
  std::vector<ipc::ServerWireRecord> array(5, ipc::ZeroRecord<ipc::ServerWireRecord>());
  std::int32_t written = -1;
  // An empty array is refused outright, and the caller's count keeps its -1.
  EXPECT_EQ(session->GetServerList({}, written).result, 87u) << "count 0";
  EXPECT_EQ(written, -1) << "nothing written";

  ipc::PutText(array[0].HostName, L"untouched");
  // Room for two while three are needed: the call fails with 122, reports 3 as the size to
  // allocate, and copies no partial list.
  EXPECT_EQ(session->GetServerList(std::span(array).first(2), written).result, 122u);
  EXPECT_EQ(written, 3);
  EXPECT_EQ(ipc::GetText(array[0].HostName), L"untouched");

  // Left in the fifth element on purpose. A list of three has to clear elements 3 and 4, or this
  // text would survive.
  ipc::PutText(array[4].HostName, L"stale");
  ASSERT_TRUE(session->GetServerList(array, written).Succeeded());
  EXPECT_EQ(written, 3);
  EXPECT_EQ(ipc::GetText(array[2].HostName), L"gw2.example");
  EXPECT_EQ(array[2].ServerId, 2);
  EXPECT_EQ(ipc::GetText(array[4].HostName), L"") << "the extra elements are zero";
  EXPECT_EQ(array[3].ServerId, 0);

  ASSERT_TRUE(session->GetServerCount(count).Succeeded());
  EXPECT_EQ(count, 3);
  auto status = ipc::ZeroRecord<ipc::ServiceStatusRecord>();
  ASSERT_TRUE(session->GetServiceStatus(status).Succeeded());
  EXPECT_EQ(status.ServerCount, 3);
}

TEST_F(CommandProceduresTest, ListCallsTakeMemoryForTheListNotForTheCountAsked) {
  StartServer();
  InstallEngine();
  engine_->SetServerList(Servers(3));
  const auto before = ResidentBytes();
  // 32 times 4 requests for 4096 records make 524,288 records asked for. The 16 MiB allowed below
  // come to 32 bytes for each of them, so memory set aside by the count asked would show.
  ASSERT_TRUE(AskForTheLongestListAtOnce(endpoint_, 32, 4));
  EXPECT_LT(ResidentBytes(), before + (std::size_t{16} << 20)) << "4096 records asked 128 times";
}

TEST_F(CommandProceduresTest, RuntimeFaultsLeaveTheServerServing) {
  StartServer();
  InstallEngine();
  const auto session = Open();
  // A bare connection, because the session class offers no way to send a reserved procedure number
  // or a context of one's own.
  std::unique_ptr<platform::rpc::ClientConnection> raw;
  ASSERT_FALSE(platform::rpc::ClientConnection::Connect(endpoint_, milliseconds(2000), raw));
  platform::rpc::ReplyMessage reply;
  const auto call = [&](std::uint32_t procedure, const platform::rpc::ContextToken& context,
                        std::vector<std::uint8_t> payload = {}) {
    return raw->Call(ipc::kServiceCommandInterfaceId, procedure, context, payload, {milliseconds(2000), 4096}, reply);
  };
  // Procedure 0 opens a session, and its reply carries the context that the later calls have to
  // present.
  ASSERT_FALSE(call(0, {}));
  const auto context = reply.context;
  auto forged = context;
  // One flipped bit gives a token that is not null yet was never handed out, so it has to be told
  // apart from both a null and a valid one.
  forged[5] ^= 1;

  for (const std::uint32_t reserved : {14u, 16u, 17u, 19u}) {
    EXPECT_EQ(call(reserved, context), Fault::kProcedureOutOfRange) << reserved;
  }
  EXPECT_EQ(call(13, {}), Fault::kNullContext);
  EXPECT_EQ(call(13, forged), Fault::kContextMismatch);
  // Procedure 1 closes the session. The reply hands back a null context, and the old value, still
  // held in the local variable, must no longer be accepted.
  ASSERT_FALSE(call(1, context));
  EXPECT_TRUE(platform::rpc::IsNullContext(reply.context)) << "close returns the handle null";
  EXPECT_EQ(call(13, context), Fault::kContextMismatch) << "the closed handle";
  // Three fields at their limit, each 4 bytes plus two for every text unit, and one byte more. The
  // result is the smallest payload above the cap.
  EXPECT_EQ(call(2, {}, std::vector<std::uint8_t>(3 * (4 + 2 * ipc::kMaxSettingTextUnits) + 1)), Fault::kInvalidBound)
      << "a frame above the cap";

  // Asked on the session opened before the faults, which shows that they ended neither the server
  // nor other connections.
  auto status = ipc::ZeroRecord<ipc::ServiceStatusRecord>();
  EXPECT_TRUE(session->GetServiceStatus(status).Succeeded()) << "the server still serves";
}

TEST_F(CommandProceduresTest, CallsNeverOverlapInsideTheEngineWhileOpenAndCloseGoOn) {
  StartServer();
  InstallEngine();
  std::atomic<int> inside{0};
  std::atomic<int> most{0};
  std::promise<void> entered;
  std::promise<void> release;
  auto released = release.get_future().share();
  Connection().on_connect = [&](std::int32_t server_id) {
    // Counts the calls inside the hook at this moment. While calls exclude one another it never
    // gets past 1.
    const int now = ++inside;
    most = std::max(most.load(), now);
    // Marks the one call to be held. The callers further down use ids 0 to 9, so the promise is
    // set once; setting it again would throw.
    if (server_id == 99) {
      entered.set_value();
      released.wait_for(std::chrono::seconds(10));
    }
    // Stretches the time spent inside, so calls that could overlap would very likely do so.
    std::this_thread::sleep_for(milliseconds(1));
    --inside;
    return true;
  };

  // The session is opened while the lambda is built, on the test's own thread, and then belongs to
  // the task.
  auto held = std::async(std::launch::async, [&, session = Open()] { return session->ConnectToServer(99).result; });
  entered.get_future().wait();
  // The mutex is held by the call above; sessions still open and close.
  auto other = Open();
  ASSERT_NE(other, nullptr);
  EXPECT_FALSE(other->Close());
  release.set_value();
  EXPECT_EQ(held.get(), 0u);

  std::vector<std::future<bool>> callers;
  for (int t = 0; t < 4; ++t) {
    callers.push_back(std::async(std::launch::async, [&, session = Open()] {
      bool all = true;
      // The connect stands before "all" in the condition, so it is made in every round, even after
      // one has failed.
      for (int i = 0; i < 10; ++i)
        all = session->ConnectToServer(i).Succeeded() && session->DisconnectFromServer().Succeeded() && all;
      return all;
    }));
  }
  for (auto& caller : callers) EXPECT_TRUE(caller.get());
  // Forty connects from four sessions went through the hook besides the held one, and no two were
  // inside together.
  EXPECT_EQ(most.load(), 1);
}

TEST_F(CommandProceduresTest, ExceptionInsideTheSettingsDownloadFaultsAndFreesTheMutex) {
  StartServer();
  InstallEngine();
  Backend().on_get_settings = []() -> std::uint32_t { throw std::runtime_error("download broke"); };
  const auto session = Open();
  // The exception reaches the client as a fault and not as a result. The connect below would hang
  // or fail if the lock were still held.
  EXPECT_EQ(session->ReloadBackendSettings().error, Fault::kCallFailed);
  EXPECT_TRUE(session->ConnectToServer(3).Succeeded()) << "the mutex was released";
}

// The download waits as the transport's exchange does: until the shutdown
// event ends it. Meanwhile every other call is answered, and the stop ends it.
TEST_F(CommandProceduresTest, NoCallWaitsBehindASettingsDownloadAndTheStopEndsIt) {
  StartServer();
  InstallEngine();
  std::promise<void> entered;
  // Fetched beforehand and captured by value, so the hook has its own hold on the event while the
  // engine shuts down.
  const auto shutdown = engine_->Events().ServiceShutdownEvent();
  Backend().on_get_settings = [&entered, shutdown] {
    entered.set_value();
    // The two results tell how the wait ended: 12017 when the shutdown event was set, 0 when the
    // 20 seconds ran out.
    return platform::os::WaitOne(shutdown, std::chrono::seconds(20), platform::os::RealClock::Instance()).signalled()
               ? 12017u
               : 0u;
  };
  auto download =
      std::async(std::launch::async, [session = Open()] { return session->ReloadBackendSettings().result; });
  // Goes on once the download is known to be inside the hook. Without this the calls below might
  // run before it began and prove nothing.
  ASSERT_EQ(entered.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);

  const auto other = Open();
  auto status = ipc::ZeroRecord<ipc::ServiceStatusRecord>();
  std::int32_t count = -1;
  EXPECT_TRUE(other->GetServiceStatus(status).Succeeded());
  EXPECT_TRUE(other->GetServerCount(count).Succeeded());
  EXPECT_EQ(other->ConnectToServer(1).result, 0u);
  EXPECT_EQ(other->DisconnectFromServer().result, 0u);
  EXPECT_EQ(other->RequestStatusRefresh().result, 0u);
  // A look without waiting: the download is still running after five other calls were answered, so
  // none of them waited for it.
  EXPECT_EQ(download.wait_for(milliseconds(0)), std::future_status::timeout) << "the download still runs";

  EXPECT_TRUE(slot_.Shutdown());
  EXPECT_EQ(download.get(), 12017u) << "ended by the stop";
  EXPECT_EQ(other->GetServiceStatus(status).result, 21u);
}

// A connect still inside the engine when the stop comes finishes before the
// shutdown begins (held until then, or 300 ms), and the shutdown's
// disconnect ends the attempt it started.
TEST_F(CommandProceduresTest, AConnectInsideTheEngineWhenTheStopComesEndsFirstAndIsDisconnected) {
  StartServer();
  InstallEngine();
  std::promise<void> connecting;
  Connection().on_connect = [&](std::int32_t) {
    connecting.set_value();
    // Gives a shutdown that does not wait for calls the time to log its stop reason. In the
    // expected order the entry cannot come while this call is inside, so the wait runs its full
    // 300 ms.
    journal_->WaitFor("stop reason 2", milliseconds(300));
    journal_->Add("attempt started");
    return true;
  };
  auto connect = std::async(std::launch::async, [session = Open()] { return session->ConnectToServer(7).result; });
  ASSERT_EQ(connecting.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_TRUE(slot_.Shutdown());
  EXPECT_EQ(connect.get(), 0u);

  const auto journal = journal_->Take();
  const auto started = std::ranges::find(journal, "attempt started");
  ASSERT_NE(started, journal.end());
  // Looks only at the entries before "attempt started". A shutdown that had begun too early would
  // have left its stop reason there and made the count 1.
  EXPECT_EQ(std::count(journal.begin(), started, "stop reason 2"), 0)
      << "the shutdown began while a call was inside the engine";
  const auto waited = std::find(started, journal.end(), "close handles");
  // The disconnect has to lie between the start of the attempt and the closing of the handles.
  // When it is not found, find returns the end of that range, which is what the comparison checks.
  EXPECT_NE(std::find(started, waited, "disconnect"), waited) << "the attempt was told to stop";
}

TEST_F(CommandProceduresTest, CallersOfOtherUsersNeedALoginSession) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to call as another uid";
  StartServer();
  // The frame is made before the fork: the child only makes system calls.
  const auto open = platform::rpc::EncodeCallHeader({ipc::kServiceCommandInterfaceId, 0, {}, 0});
  sockaddr_un address{};
  socklen_t length = 0;
  ASSERT_FALSE(platform::rpc::SocketAddress(endpoint_, address, length));
  const auto call_as_nobody = [&] {
    const pid_t child = ::fork();
    if (child == 0) {
      // The group is changed first, since a process that has given up uid 0 may no longer change
      // it. The exit codes 100, 101 and 103 name the step that failed and cannot be mistaken for 0
      // or 5.
      if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(100);
      const int socket = ::socket(AF_UNIX, SOCK_STREAM, 0);
      if (::connect(socket, reinterpret_cast<const sockaddr*>(&address), length) != 0) ::_exit(101);
      // A refused caller may find the connection closed before its call is out.
      [[maybe_unused]] const auto sent = ::send(socket, open.data(), open.size(), MSG_NOSIGNAL);
      std::array<std::uint8_t, platform::rpc::kReplyHeaderSize> reply{};
      // MSG_WAITALL waits for the complete reply header. Fewer bytes mean that the connection
      // ended before a reply came.
      if (::recv(socket, reply.data(), reply.size(), MSG_WAITALL) != static_cast<ssize_t>(reply.size())) ::_exit(103);
      // 0: returned; 5: the access-denied fault.
      ::_exit(reply[4] == 0 ? 0 : reply[8]);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // A child ended by a signal has no exit code and gives -1, which matches neither expectation.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  // The listed session belongs to uid 1000, so uid 65534 has none. The list set next takes effect
  // on the running server, which needs no restart.
  EXPECT_EQ(call_as_nobody(), 5) << "no session: refused";
  sessions_->Set(true, std::nullopt, {{2, 1000, true}, {7, 65534, false}});
  EXPECT_EQ(call_as_nobody(), 0) << "a user with a session is served";
}

// A process of another user that holds sessions of the command interface.
class SessionHolder {
 public:
  SessionHolder(uid_t uid, const std::filesystem::path& endpoint, int count)
      : spawned_(SpawnAsUser(uid, uid, VEILPATH_SESSION_CALLER, {endpoint.string(), "hold", std::to_string(count)})),
        output_(std::move(spawned_.output)) {}
  ~SessionHolder() {
    // Ends the process without a grace period. Its sessions last until then, so a holder has to
    // stay in scope for as long as its connections should count.
    if (spawned_.process) spawned_.process->Terminate(milliseconds(0), platform::os::RealClock::Instance());
  }
  SessionHolder(const SessionHolder&) = delete;
  SessionHolder& operator=(const SessionHolder&) = delete;

  // How each session went ("open 0" or "open <fault>"), once all are held.
  std::vector<std::string> Opened() {
    std::vector<std::string> lines;
    // Stops at "held", which is not part of the result, or when the output ends early because the
    // process failed.
    for (auto line = output_.Next(); line && *line != "held"; line = output_.Next()) lines.push_back(*line);
    return lines;
  }

 private:
  // Declared before output_, whose initializer moves the stream out of it. Members are initialized
  // in the order of their declaration.
  platform::os::SpawnedProcess spawned_;
  LineReader output_;
};

std::vector<std::string> Repeated(std::size_t count, const std::string& line) {
  return std::vector<std::string>(count, line);
}

TEST_F(CommandProceduresTest, NoUserTakesTheConnectionsOfTheOthersOrOfRoot) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to call as other uids";
  // All four users have a login session, so a refusal below can only come from the connection
  // caps.
  sessions_->Set(true, std::nullopt, {{7, 65531, true}, {8, 65532, true}, {9, 65533, true}, {10, 65534, true}});
  StartServer();  // the service's own caps: 32 connections, 8 for each user, 8 kept for root
  const auto busy = "open " + std::to_string(static_cast<int>(Fault::kServerTooBusy));
  // Nine sessions against a share of eight: the ninth is answered as busy while the first eight
  // stay open.
  SessionHolder first(65534, endpoint_, 9);
  auto expected = Repeated(8, "open 0");
  expected.push_back(busy);
  EXPECT_EQ(first.Opened(), expected) << "one user's share";
  SessionHolder second(65533, endpoint_, 8);
  EXPECT_EQ(second.Opened(), Repeated(8, "open 0"));
  SessionHolder third(65532, endpoint_, 8);
  EXPECT_EQ(third.Opened(), Repeated(8, "open 0"));
  // This user has used none of its own share. The other three hold 3 times 8, or 24, connections,
  // which is all that 32 leaves once 8 are kept for root.
  SessionHolder fourth(65531, endpoint_, 1);
  EXPECT_EQ(fourth.Opened(), Repeated(1, busy)) << "the users' part is taken";

  std::vector<std::unique_ptr<ipc::ServiceSession>> roots;
  for (int i = 0; i < 8; ++i) {
    roots.push_back(Open());
    ASSERT_NE(roots.back(), nullptr) << "root's own room: " << i;
    // No engine is installed in this test, so the procedure itself does not succeed. Having
    // returned at all shows that the connection is being served.
    EXPECT_TRUE(roots.back()->RequestStatusRefresh().Returned());
  }
  std::unique_ptr<ipc::ServiceSession> over;
  // Root's eight bring the total to 24 + 8 = 32, so this 33rd connection is refused even to root.
  EXPECT_EQ(ipc::ServiceSession::Open(endpoint_, {}, over), Fault::kServerTooBusy) << "32 in all";
}

}  // namespace
}  // namespace Veilpath::testing

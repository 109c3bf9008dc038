/*
 * Runs the client and server stubs of both interfaces against each other over a real socket in a
 * temporary folder. The fixture serves them from a second thread of the test process, and a
 * session sends commands that RecordingRoutines logs as text, so a test can compare what arrived.
 * Routine results are set by the test beforehand. Other tests bypass the client stub with raw
 * calls, restart the server beneath an open session, or change who controls the endpoint.
 */
#include "ipc/command_client.h"
#include "ipc/command_interface.h"
#include "ipc/notify_client.h"
#include "ipc/notify_interface.h"
#include "platform/rpc/fault.h"
#include "platform/rpc/marshal.h"
#include "platform/rpc/server.h"
#include "tests/fixtures/temp_folder.h"
#include "tests/ipc/notify_recorder.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <mutex>
#include <thread>

namespace ipc {
namespace {

using platform::rpc::Fault;

// Records what arrived and answers with what the test set.
class RecordingRoutines final : public ServiceCommandRoutines {
 public:
  std::uint32_t SvcWriteUserSetting(std::wstring_view section, std::wstring_view key,
                                    std::wstring_view value) override {
    return Note(L"write " + std::wstring(section) + L"/" + std::wstring(key) + L"=" + std::wstring(value));
  }
  std::uint32_t SvcSetDesktopShortcut(const platform::rpc::PeerCredentials& caller, bool create) override {
    // The uid comes from the connection's peer credentials and is not a parameter of the client's
    // call, so the test can compare it with its own effective uid.
    return Note(L"shortcut " + std::to_wstring(create) + L" uid " + std::to_wstring(caller.uid));
  }
  std::uint32_t SvcRequestStatusRefresh() override { return Note(L"refresh"); }
  std::uint32_t SvcReloadBackendSettings() override { return Note(L"reload"); }
  std::uint32_t SvcPingServer(const ServerWireRecord& server, Enum16 mode) override {
    return Note(L"ping " + GetText(server.HostName) + L" " + std::to_wstring(mode));
  }
  std::uint32_t SvcPingServers(std::span<const ServerWireRecord> servers, Enum16 mode) override {
    std::wstring line = L"ping all";
    // Host names are added in the order they arrive, so a reordered or shortened array would
    // change the line.
    for (const auto& server : servers) line += L" " + GetText(server.HostName);
    return Note(line + L" " + std::to_wstring(mode));
  }
  std::uint32_t SvcConnectToServer(std::int32_t server_id) override {
    return Note(L"connect " + std::to_wstring(server_id));
  }
  std::uint32_t SvcConnectToOptimalLocation() override { return Note(L"connect optimal"); }
  std::uint32_t SvcDisconnectFromServer() override { return Note(L"disconnect"); }
  std::uint32_t SvcGetServerCount(std::int32_t& count) override {
    count = 3;
    return Note(L"count");
  }
  std::uint32_t SvcGetServerList(std::int32_t count, ServerRecords& servers, std::int32_t& written) override {
    // The needed count is reported whether or not the caller's array is large enough, but records
    // are handed over only if it is. The routine does not pick a result for the short case itself:
    // the test sets `result` to match.
    written = 3;
    if (count >= written) {
      // Only the first record gets a host name; the other two stay zero, which lets the test tell
      // records that were sent from slots it had filled itself.
      std::vector<ServerWireRecord> records(3, ZeroRecord<ServerWireRecord>());
      PutText(records[0].HostName, L"first");
      servers = std::make_shared<const std::vector<ServerWireRecord>>(std::move(records));
    }
    return Note(L"list " + std::to_wstring(count));
  }
  std::uint32_t SvcGetServiceStatus(ServiceStatusRecord& status) override {
    // Passed on without a range check, so a test can make the service side produce a value that
    // may not travel.
    status.State = state;
    PutNarrowText(status.ClientGuid, "guid");
    return Note(L"status");
  }
  std::uint32_t SvcRefreshStatusIfIdle() override { return Note(L"refresh if idle"); }
  std::uint32_t SvcRequestOptimalLocationRefresh() override { return Note(L"optimal refresh"); }

  std::vector<std::wstring> Take() {
    const std::lock_guard lock(mutex_);
    return std::exchange(calls_, {});
  }

  // Every routine returns this through Note; zero counts as success. Tests change it between
  // calls.
  std::uint32_t result = 0;
  Enum16 state = 2;

 private:
  // The routines run on the server's side while the test thread calls Take, so the log needs the
  // lock.
  std::uint32_t Note(std::wstring call) {
    const std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
    return result;
  }
  std::mutex mutex_;
  std::vector<std::wstring> calls_;
};

// Gives each test a running server with both interfaces on one endpoint and an open command
// session. Tests may stop and restart the server on the same path to see how the session reacts.
class StubsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The server has to exist before the session, because Open needs a service to answer it.
    StartServer();
    ASSERT_FALSE(ServiceSession::Open(endpoint_, {}, session_));
  }
  void TearDown() override { StopServer(); }

  void StartServer() {
    ASSERT_FALSE(platform::rpc::Server::Create(
        endpoint_, {ServiceCommandInterface(routines_), ClientNotifyInterface(notices_)}, {}, server_));
    // Serve occupies its thread until the server is told to stop, so it cannot run on the test's
    // own thread.
    serving_ = std::thread([this] { server_->Serve(); });
  }
  // Ends every connection and removes the endpoint.
  void StopServer() {
    // Tests may already have stopped the server when TearDown comes here; joining the thread a
    // second time would throw.
    if (!server_) return;
    // The order matters: StopListening lets Serve return, the join waits for that, and only then
    // may the server be destroyed, since the thread still uses it.
    server_->StopListening();
    serving_.join();
    server_.reset();
  }

  ServerWireRecord Server(std::wstring_view host) {
    auto server = ZeroRecord<ServerWireRecord>();
    PutText(server.HostName, host);
    return server;
  }

  // The declaration order is needed: `endpoint_` is built from `temp_`, and the routines are
  // declared before the server so that they outlive it.
  Veilpath::testing::TempFolder temp_;
  std::filesystem::path endpoint_ = temp_.path() / "endpoint";
  RecordingRoutines routines_;
  Veilpath::testing::NotifyRecorder notices_;
  std::unique_ptr<platform::rpc::Server> server_;
  std::thread serving_;
  std::unique_ptr<ServiceSession> session_;
};

TEST_F(StubsTest, EveryCommandArrivesWithItsParameters) {
  const ServerWireRecord servers[] = {Server(L"a.example"), Server(L"b.example")};
  std::int32_t count = 0;
  // The literal has a zero inside, and the expected line ends before it: text travels up to its
  // first zero.
  EXPECT_TRUE(session_->WriteUserSetting(L"Settings", L"Language", L"d\u00e9\0ignored").Succeeded());
  EXPECT_TRUE(session_->SetDesktopShortcut(true).Succeeded());
  EXPECT_TRUE(session_->RequestStatusRefresh().Succeeded());
  EXPECT_TRUE(session_->ReloadBackendSettings().Succeeded());
  EXPECT_TRUE(session_->PingServer(servers[0], 1).Succeeded());
  EXPECT_TRUE(session_->PingServers(servers, 0).Succeeded());
  // A negative id shows that the sign survives the trip.
  EXPECT_TRUE(session_->ConnectToServer(-5).Succeeded());
  EXPECT_TRUE(session_->ConnectToOptimalLocation().Succeeded());
  EXPECT_TRUE(session_->DisconnectFromServer().Succeeded());
  EXPECT_TRUE(session_->GetServerCount(count).Succeeded());
  EXPECT_TRUE(session_->RefreshStatusIfIdle().Succeeded());
  EXPECT_TRUE(session_->RequestOptimalLocationRefresh().Succeeded());
  EXPECT_EQ(count, 3);
  const std::vector<std::wstring> expected = {L"write Settings/Language=d\u00e9",
                                              L"shortcut 1 uid " + std::to_wstring(::geteuid()),
                                              L"refresh",
                                              L"reload",
                                              L"ping a.example 1",
                                              L"ping all a.example b.example 0",
                                              L"connect -5",
                                              L"connect optimal",
                                              L"disconnect",
                                              L"count",
                                              L"refresh if idle",
                                              L"optimal refresh"};
  EXPECT_EQ(routines_.Take(), expected);

  // A non-zero result from the routine is not a failed call: the call still counts as returned,
  // there is no transport error, and the number reaches the caller unchanged.
  routines_.result = 1287;
  const auto refused = session_->ConnectToServer(1);
  EXPECT_TRUE(refused.Returned());
  EXPECT_EQ(refused.result, 1287u);
}

TEST_F(StubsTest, ServerListCarriesWrittenAndTheArrayOnlyWithTheirResults) {
  // Four slots for three records, all filled beforehand, so the test sees which slots the call
  // wrote.
  std::vector<ServerWireRecord> servers(4, Server(L"untouched"));
  std::int32_t written = -1;
  ASSERT_TRUE(session_->GetServerList(servers, written).Succeeded());
  EXPECT_EQ(written, 3);
  EXPECT_EQ(GetText(servers[0].HostName), L"first");
  EXPECT_EQ(GetText(servers[1].HostName), L"") << "the routine's records came back";
  EXPECT_EQ(GetText(servers[3].HostName), L"") << "the rest of the array is zero";

  servers.assign(2, Server(L"untouched"));
  written = -1;
  // Two slots are too few for three records. With result 122 the needed count still reaches the
  // caller, which can then allocate and ask again, while the array stays as it was.
  routines_.result = 122;
  const auto short_array = session_->GetServerList(servers, written);
  EXPECT_EQ(short_array.result, 122u);
  EXPECT_EQ(written, 3);
  EXPECT_EQ(GetText(servers[0].HostName), L"untouched");

  // With result 87 not even the count comes back, so the caller's -1 stays in place.
  routines_.result = 87;
  written = -1;
  EXPECT_EQ(session_->GetServerList({}, written).result, 87u);
  EXPECT_EQ(written, -1);

  // The records would have come into the array itself: after a call that
  // failed on the way it holds nothing half-written.
  StopServer();
  servers.assign(2, Server(L"untouched"));
  // Here the array is cleared although the call never returned, unlike the 122 case; `written` is
  // left alone. A caller must not expect its old records to survive a failed call.
  EXPECT_FALSE(session_->GetServerList(servers, written).Returned());
  EXPECT_EQ(GetText(servers[0].HostName), L"");
  EXPECT_EQ(written, -1);
}

TEST_F(StubsTest, CountsAboveTheCapAreRefusedBeforeTheRoutineRuns) {
  // The client stub would not send them; a hand-made call does.
  std::unique_ptr<platform::rpc::ClientConnection> raw;
  ASSERT_FALSE(platform::rpc::ClientConnection::Connect(endpoint_, std::chrono::seconds(2), raw));
  platform::rpc::ReplyMessage reply;
  // Procedure 0 opens the session context that the later calls have to present.
  ASSERT_FALSE(raw->Call(kServiceCommandInterfaceId, 0, {}, {}, {}, reply));
  // Copied out because each later call overwrites `reply`.
  const auto context = reply.context;
  const auto call = [&](ServiceCommand procedure, std::vector<std::uint8_t> payload) {
    return raw->Call(kServiceCommandInterfaceId, static_cast<std::uint32_t>(procedure), context, payload,
                     {std::chrono::seconds(2), 1 << 20}, reply);
  };
  platform::rpc::Writer huge_list;
  // One above the cap. The call itself succeeds, since the refusal comes back as result 87 in the
  // reply and not as a fault.
  huge_list.I32(kMaxServerRecords + 1);
  ASSERT_FALSE(call(ServiceCommand::SvcGetServerList, huge_list.Take()));
  EXPECT_EQ(reply.code, 87u);
  platform::rpc::Writer negative;
  negative.I32(-1);
  ASSERT_FALSE(call(ServiceCommand::SvcGetServerList, negative.Take()));
  EXPECT_EQ(reply.code, 87u);
  platform::rpc::Writer huge_ping;
  // Just the count and the mode are sent, with no records. The answer is still 87 and not a stub
  // data fault, so the count is checked against the cap before the array is measured against the
  // count.
  huge_ping.I32(kMaxServerRecords + 1);
  huge_ping.U16(0);
  ASSERT_FALSE(call(ServiceCommand::SvcPingServers, huge_ping.Take()));
  EXPECT_EQ(reply.code, 87u);
  EXPECT_TRUE(routines_.Take().empty());

  // Two records announced, one sent: the array does not match its count.
  platform::rpc::Writer short_ping;
  short_ping.I32(2);
  short_ping.Bytes(RecordBytes(Server(L"a")));
  short_ping.U16(0);
  EXPECT_EQ(call(ServiceCommand::SvcPingServers, short_ping.Take()), Fault::kBadStubData);
  // Two bytes cannot hold the 32-bit server id.
  EXPECT_EQ(call(ServiceCommand::SvcConnectToServer, {1, 2}), Fault::kBadStubData);
  platform::rpc::Writer bad_mode;
  bad_mode.Bytes(RecordBytes(Server(L"a")));
  // 0x8000 is 32768, one more than the largest enumeration value. The record before it is
  // complete, so the mode alone causes the fault.
  bad_mode.U16(0x8000);
  EXPECT_EQ(call(ServiceCommand::SvcPingServer, bad_mode.Take()), Fault::kEnumValueOutOfRange);
  // The earlier Take emptied the log, so this covers the faulting calls on their own.
  EXPECT_TRUE(routines_.Take().empty());
}

TEST_F(StubsTest, EnumerationsOutsideSixteenBitsNeverTravel) {
  // The first value out of range in a parameter; the state below tests the same limit for a value
  // the routine returns.
  EXPECT_EQ(session_->PingServer(Server(L"a"), 32768).error, Fault::kEnumValueOutOfRange);
  routines_.state = 40000;
  ServiceStatusRecord status = ZeroRecord<ServiceStatusRecord>();
  EXPECT_EQ(session_->GetServiceStatus(status).error, Fault::kEnumValueOutOfRange);
  routines_.state = 3;
  // The session is still usable after the two faults, and a state in range arrives along with the
  // rest of the record.
  ASSERT_TRUE(session_->GetServiceStatus(status).Succeeded());
  EXPECT_EQ(status.State, 3);
  EXPECT_EQ(GetNarrowText(status.ClientGuid), "guid");
}

TEST_F(StubsTest, PeerIsTheServingProcess) {
  platform::rpc::PeerCredentials peer;
  ASSERT_FALSE(session_->Peer(peer));
  // The server runs on a thread of this process, so its pid and uid are the test's own.
  EXPECT_EQ(peer.pid, ::getpid());
  EXPECT_EQ(peer.uid, ::geteuid());
}

TEST_F(StubsTest, ClosedSessionIsRejected) {
  ASSERT_FALSE(session_->Close());
  EXPECT_EQ(session_->RequestStatusRefresh().error, Fault::kNullContext);
  // Restarting the server rules out that the closed session fails merely because its connection is
  // gone; a reachable service is there and is still not called.
  StopServer();
  StartServer();
  EXPECT_TRUE(session_->RequestStatusRefresh().error) << "a closed session never connects again";
  EXPECT_TRUE(routines_.Take().empty());
}

TEST_F(StubsTest, ASessionTheServiceEndedOpensANewOneForItsNextCall) {
  StopServer();
  // With nobody listening the error comes from the system and not from the RPC category, so a
  // caller can tell an unreachable service from a refused call.
  const auto unreachable = session_->RequestStatusRefresh();
  EXPECT_TRUE(unreachable.error && unreachable.error.category() != platform::rpc::RpcCategory())
      << unreachable.error.message();
  StartServer();
  EXPECT_TRUE(session_->RequestStatusRefresh().Succeeded()) << "connected again with a new session";
  EXPECT_TRUE(session_->ConnectToServer(4).Succeeded());
  // "refresh" appears once: the call made while the service was down failed and was not sent
  // later.
  EXPECT_EQ(routines_.Take(), (std::vector<std::wstring>{L"refresh", L"connect 4"}));
}

// Who may stand behind the service's endpoint: its folder's owner alone, at
// the first open and at every reconnect of a session.
TEST_F(StubsTest, EndpointsNobodyButTheirOwnerControlsAreRefusedAtOpenAndAtReconnect) {
  const auto folder = temp_.path();
  const auto refused = std::make_error_code(std::errc::permission_denied);
  // The link lies beside the temporary folder, so the path to the socket runs through a link while
  // the folder itself keeps its proper mode.
  const auto linked_folder = folder.parent_path() / (folder.filename().string() + "-link");
  std::filesystem::create_directory_symlink(folder, linked_folder);
  // `endpoint` is the path that a new session tries, and `lay_out` changes the folder once the
  // server is listening again.
  struct Case {
    const char* name;
    std::filesystem::path endpoint;
    std::function<void()> lay_out;
  };
  const Case cases[] = {
      {"a folder its group may write", endpoint_,
       [&] { std::filesystem::permissions(folder, std::filesystem::perms(0770)); }},
      {"a folder anyone may write", endpoint_,
       [&] { std::filesystem::permissions(folder, std::filesystem::perms(0757)); }},
      {"the socket through a linked folder", linked_folder / "endpoint", [] {}},
      {"a link in place of the socket", endpoint_,
       [&] {
         // The socket keeps its listener after the rename, so following the link would reach the
         // real service; the refusal is about the link itself.
         std::filesystem::rename(endpoint_, folder / "real");
         std::filesystem::create_symlink(folder / "real", endpoint_);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<ServiceSession> session;
    // Opened while the folder is still in order, so that the later refusal comes from a check made
    // on reconnecting.
    ASSERT_FALSE(ServiceSession::Open(endpoint_, {}, session));
    StopServer();  // the session's connection goes: its next call connects again
    StartServer();
    // Must come after the restart: the server needs its normal folder to create the socket, and
    // the rename needs a socket to move.
    c.lay_out();
    std::unique_ptr<ServiceSession> other;
    EXPECT_EQ(ServiceSession::Open(c.endpoint, {}, other), refused);
    EXPECT_EQ(other, nullptr);
    // The linked-folder case is left out because this session was opened through the direct path,
    // which that case does not change.
    if (c.endpoint == endpoint_) EXPECT_EQ(session->RequestStatusRefresh().error, refused) << "the reconnect";
    // Puts everything back for the next case: the server stops first, then the socket or link and
    // the moved socket are removed (a missing file is no error), and the mode returns to
    // owner-only before a new server starts.
    StopServer();
    std::filesystem::remove(endpoint_);
    std::filesystem::remove(folder / "real");
    std::filesystem::permissions(folder, std::filesystem::perms(0700));
    StartServer();
  }
  EXPECT_TRUE(routines_.Take().empty()) << "no call reached the service";
  // It is outside the temporary folder, so removing that folder would not remove it.
  std::filesystem::remove(linked_folder);
}

// A second local user who listens behind a socket that looks like the
// service's (root's folder and socket file) is not the service.
TEST_F(StubsTest, AListenerOfAnotherUserIsRefused) {
  // Changing to another uid in the child takes root's rights.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to listen as another uid";
  const auto impostor = temp_.path() / "impostor";
  sockaddr_un address{};
  socklen_t length = 0;
  ASSERT_FALSE(platform::rpc::SocketAddress(impostor, address, length));
  // The child uses the pipe to say that it is listening; connecting earlier could fail for want of
  // a listener and not because of the user.
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  // The fixture's serving thread is already running. The child gets a copy of the calling thread
  // alone, so a lock another thread held at this moment, such as the allocator's, would stay
  // locked there.
  const pid_t child = ::fork();
  if (child == 0) {
    // Only system calls here: bound as root, listening as nobody.
    const int socket = ::socket(AF_UNIX, SOCK_STREAM, 0);
    // Binding before the uid changes makes the socket file root's, so the file's owner gives no
    // hint of who listens.
    if (::bind(socket, reinterpret_cast<const sockaddr*>(&address), length) != 0) ::_exit(101);
    // The group goes first, because after setuid the process may no longer change it. Linux
    // records a listener's credentials at listen, so both changes have to come before that call.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0 || ::listen(socket, 4) != 0) ::_exit(102);
    [[maybe_unused]] const auto told = ::write(ready[1], "x", 1);
    ::pause();
    ::_exit(0);
  }
  ::close(ready[1]);
  char byte = 0;
  // Blocks until the child is listening. The parent has closed its own write end, so if the child
  // exits early the read returns 0 and the test fails instead of hanging.
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  ::close(ready[0]);
  struct stat info {};
  // lstat looks at the socket file itself and would not follow a link.
  ASSERT_EQ(::lstat(impostor.c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, 0u) << "the socket file is root's";
  std::unique_ptr<ServiceSession> session;
  // Folder and file look right here, so what is left to refuse is the user behind the connection.
  EXPECT_EQ(ServiceSession::Open(impostor, {.connect = std::chrono::milliseconds(500)}, session),
            std::make_error_code(std::errc::permission_denied));
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
}

TEST_F(StubsTest, EveryNotificationArrivesWithItsParameters) {
  std::unique_ptr<ClientNotifyBinding> binding;
  // Notifications have their own binding, separate from the fixture's session, though the same
  // server answers both.
  ASSERT_FALSE(ClientNotifyBinding::Connect(endpoint_, std::chrono::seconds(2), std::chrono::seconds(2), binding));
  auto status = ZeroRecord<ServiceStatusRecord>();
  status.State = 3;
  PutText(status.CurrentServer.HostName, L"c.example");
  EXPECT_TRUE(binding->NotifyStateNotice({{0, 0, 0, 0, 9}}).Succeeded());
  EXPECT_TRUE(binding->NotifyServiceStopping().Succeeded());
  EXPECT_TRUE(binding->NotifyServerListChanged().Succeeded());
  EXPECT_TRUE(binding->NotifyServerPinged(Server(L"p.example")).Succeeded());
  EXPECT_TRUE(binding->NotifyErrorChanged(1, 28).Succeeded());
  EXPECT_TRUE(binding->NotifyStateChanged(6).Succeeded());
  EXPECT_TRUE(binding->NotifyStatusChanged(status).Succeeded());
  EXPECT_TRUE(binding->NotifyToaster(25, std::wstring(700, L't')).Succeeded()) << "a long text goes whole";
  // Refused with a fault, and the expected list has no line for it: the routine was not called.
  EXPECT_EQ(binding->NotifyStateChanged(-1).error, Fault::kEnumValueOutOfRange);
  const std::vector<std::wstring> expected = {L"notice 9",   L"stopping", L"list changed",       L"pinged p.example",
                                              L"error 1 28", L"state 6",  L"status 3 c.example", L"toaster 25 700"};
  EXPECT_EQ(notices_.Take(), expected);
}

}  // namespace
}  // namespace ipc

/*
 * Tests how service notifications pick a login session and reach the client listening for it. A
 * table test covers the choice of session. The other tests share a fixture whose fake sessions
 * name session 7 of the current user and whose settings map a uid to a folder under a temporary
 * one. A notifier built from those settings connects to the endpoint socket in that folder, where
 * a listener on its own thread passes the calls to a recorder. Sending runs apart from the caller,
 * so a test changes the settings first, then builds the notifier, notifies, calls Flush and only
 * then reads the recorder.
 */
#include "platform/os/event.h"
#include "platform/os/wait.h"
#include "platform/rpc/server.h"
#include "service/engine/core/veilpath_engine.h"
#include "service/host/command/wire_conversion.h"
#include "service/host/notify/client_notifier.h"
#include "tests/fixtures/temp_folder.h"
#include "tests/ipc/notify_recorder.h"
#include "tests/service/engine/common/log_fixture.h"
#include "tests/service/host/fake_login_sessions.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <future>
#include <optional>
#include <thread>

namespace Veilpath::testing {
namespace {

using platform::os::LoginSession;
using std::chrono::milliseconds;
using std::chrono::seconds;

// How long a test waits for its notifications to be out; they take
// milliseconds, but other builds may run beside the test.
constexpr auto kDeliveryBound = seconds(20);

TEST(NotifyTarget, SessionRules) {
  const struct {
    const char* name;
    // With a console seat only the console's session counts: in the first row session 3 is active
    // too, yet the target is 5, and in the second row an active session 3 does not stand in for
    // the empty console.
    bool console_seat;
    std::optional<LoginSession> console;
    // The order matters for a server: of 3 (inactive), 4 and 6 (both active) the first active one,
    // 4, is the target.
    std::vector<LoginSession> sessions;
    // Makes the listing fail although the row holds an active session 4, so the expected 0 comes
    // from the failure and not from an empty list.
    bool fail_listing;
    // Matters in these rows when nobody is at the console: 6 then gives target 0, and 13 gives
    // target 1.
    std::uint32_t os_identifier;
    std::uint32_t target;
  } cases[] = {
      {"workstation: the console's session", true, LoginSession{5, 1000, true}, {{3, 1001, true}}, false, 13, 5},
      {"workstation, nobody at the console", true, std::nullopt, {{3, 1001, true}}, false, 6, 0},
      {"... on a system of identifier 13", true, std::nullopt, {{3, 1001, true}}, false, 13, 1},
      {"server: the first active session",
       false,
       std::nullopt,
       {{3, 1001, false}, {4, 1002, true}, {6, 1003, true}},
       false,
       13,
       4},
      {"server without an active session", false, std::nullopt, {{3, 1001, false}}, false, 6, 0},
      {"server, sessions cannot be listed", false, std::nullopt, {{4, 1002, true}}, true, 6, 0},
  };
  for (const auto& test : cases) {
    auto sessions = std::make_shared<FakeLoginSessions>();
    sessions->Set(test.console_seat, test.console, test.sessions, test.fail_listing);
    NotifierSettings settings;
    settings.Sessions = sessions;
    settings.OsIdentifier = test.os_identifier;
    EXPECT_EQ(ClientNotifier(settings).GetNotifyTargetSessionId(), test.target) << test.name;
  }
}

// A client listening in the target session's folder, served on a thread,
// with a service log of its own.
class NotifierTest : public LogTest {
 protected:
  NotifierTest() {
    // Other users may pass through the parent folder, but the client's own folder below stays
    // closed to them. The notifier refuses a folder that others may write, so 0700 is a
    // precondition for delivery in these tests.
    std::filesystem::permissions(temp_.path(), std::filesystem::perms(0755));
    std::filesystem::create_directories(Folder());
    std::filesystem::permissions(Folder(), std::filesystem::perms(0700));
    Target(7, ::geteuid());
    settings_.Sessions = sessions_;
    // The lambda reads the fixture's temp_, so a notifier must not outlive the fixture. The
    // notifiers are locals of the test bodies, which end first.
    settings_.FolderOf = [this](uid_t uid) { return temp_.path() / std::to_string(uid); };
    // Short, so that a client that does not answer costs a test little time. Tests that need
    // longer calls raise it before they build their notifier.
    settings_.CallTimeout = milliseconds(200);
  }
  // Serve runs until the listener is told to stop, so the stop comes before the join. A thread
  // still joinable at its destruction would terminate the program; the check covers tests that
  // never listened or have already joined.
  ~NotifierTest() override {
    if (listener_) listener_->StopListening();
    if (serving_.joinable()) serving_.join();
  }

  std::filesystem::path Folder() const { return temp_.path() / std::to_string(::geteuid()); }
  // Puts the same active session at the console and in the listing, so that both the choice of
  // target and the look-up of its owner find it.
  void Target(std::uint32_t session, uid_t uid) {
    sessions_->Set(true, LoginSession{session, uid, true}, {{session, uid, true}});
  }

  // Every connection the listener accepts is counted.
  void Listen(const std::filesystem::path& folder, std::uint32_t session = 7) {
    // The name is an optional that is dereferenced unchecked: session must be a number whose
    // endpoint name fits, such as 7. For 12345 there is no name.
    const auto endpoint = folder / *ipc::ClientNotifyEndpointName(session);
    platform::rpc::ServerOptions options;
    // Admits everyone, so when a test finds nothing delivered, it was the notifier that held back
    // and not this listener that refused.
    options.admit = [this](const platform::rpc::PeerCredentials&) {
      ++connections_;
      return true;
    };
    // A failed assertion here returns from this helper only. The thread is then never started, and
    // the calling test goes on without a listener.
    ASSERT_FALSE(platform::rpc::Server::Create(endpoint, {ipc::ClientNotifyInterface(recorder_)}, options, listener_));
    serving_ = std::thread([this] { listener_->Serve(); });
  }
  // Ends the client in the middle of a test. After the join and the reset, Listen can be called
  // again, for the same folder or another.
  void StopListening() {
    listener_->StopListening();
    serving_.join();
    listener_.reset();
  }

  TempFolder temp_;
  std::shared_ptr<FakeLoginSessions> sessions_ = std::make_shared<FakeLoginSessions>();
  NotifierSettings settings_;
  // Declared before listener_ and therefore destroyed after it, as is connections_: the listener's
  // calls use both.
  Veilpath::testing::NotifyRecorder recorder_;
  // Atomic because the admit callback counts while the listener serves, and the test's own thread
  // reads it.
  std::atomic<int> connections_{0};
  std::unique_ptr<platform::rpc::Server> listener_;
  std::thread serving_;
};

TEST_F(NotifierTest, EverySenderReachesTheTargetSessionsClientInOrderOverOneConnection) {
  Listen(Folder());
  ClientNotifier notifier(settings_);
  EXPECT_EQ(notifier.MakeClientNotifyEndpoint(), Folder() / "VeilpathStandaloneEndpoint_7");
  ServerEntry server;
  server.HostName = L"gw.example";
  ServiceStatus status;
  status.State = VpnState::StateConnected;
  status.CurrentServer = server;
  notifier.NotifyServiceStopping();
  notifier.NotifyServerListChanged();
  notifier.NotifyServerPinged(server);
  notifier.NotifyErrorChanged(true, VpnError::ErrorDnsNotSetCorrectly);
  notifier.NotifyStateChanged(VpnState::StateInstallingDriver);
  notifier.NotifyStatusChanged(status);
  notifier.NotifyToaster(ToasterKind::ToasterNotifyAutoConnected, std::wstring(600, L's'));
  ASSERT_TRUE(notifier.Flush(kDeliveryBound));
  // One of each kind, in the order of the calls. The recorder notes a toaster's length instead of
  // its text, so 600 characters of kind 1 read as "toaster 1 600".
  const std::vector<std::wstring> expected = {L"stopping", L"list changed",        L"pinged gw.example", L"error 1 28",
                                              L"state 6",  L"status 3 gw.example", L"toaster 1 600"};
  EXPECT_EQ(recorder_.Take(), expected);
  EXPECT_EQ(connections_.load(), 1) << "the connection stays open between notifications";
}

TEST_F(NotifierTest, AClientThatRestartedOrWasLeftIdleGetsANewConnection) {
  settings_.Senders.idle = milliseconds(20);
  Listen(Folder());
  ClientNotifier notifier(settings_);
  notifier.NotifyStateChanged(VpnState::StateReady);
  ASSERT_TRUE(notifier.Flush(kDeliveryBound));
  // The Flush above has to come first: it makes sure that the first notice has left before its
  // client goes away.
  StopListening();  // the client ends, and with it the connection
  Listen(Folder());
  notifier.NotifyStateChanged(VpnState::StateConnecting);
  ASSERT_TRUE(notifier.Flush(kDeliveryBound));
  EXPECT_EQ(recorder_.Take(), (std::vector<std::wstring>{L"state 2", L"state 4"}));
  // Whether the sender went idle between two of these or not, each arrives.
  for (int round = 0; round < 5; ++round) {
    // Longer than the 20 ms idle bound, so the sender has the chance to close its connection
    // before the next notice.
    std::this_thread::sleep_for(milliseconds(30));
    notifier.NotifyStateChanged(VpnState::StateReady);
    ASSERT_TRUE(notifier.Flush(kDeliveryBound)) << round;
    EXPECT_EQ(recorder_.Take(), std::vector<std::wstring>{L"state 2"}) << round;
  }
  EXPECT_EQ(notifier.Dropped(), 0u);
}

TEST_F(NotifierTest, AToasterTextOfAnyLengthArrivesWhole) {
  // Whole texts, not the bound on a mute client: a long one may take longer than
  // the fixture's short call bound under a sanitizer on a loaded machine.
  settings_.CallTimeout = seconds(5);
  Listen(Folder());
  ClientNotifier notifier(settings_);
  // Two neighbouring lengths and a much longer one. A cut or split text would show as another
  // number or as more than one line.
  for (const std::size_t length : {16384U, 16385U, 100000U}) {
    notifier.NotifyToaster(ToasterKind::ToasterNotifyAutoConnected, std::wstring(length, L's'));
    ASSERT_TRUE(notifier.Flush(kDeliveryBound));
    EXPECT_EQ(recorder_.Take(), std::vector<std::wstring>{L"toaster 1 " + std::to_wstring(length)});
  }
}

TEST_F(NotifierTest, NothingIsSentWhereItCannotBeDelivered) {
  ClientNotifier notifier(settings_);
  notifier.NotifyStateChanged(VpnState::StateReady);  // no client listens: the failure is swallowed
  // Waits until the first notice has been tried, so that it meets session 7 without a listener and
  // not the target set next.
  ASSERT_TRUE(notifier.Flush(kDeliveryBound));

  Target(12345, ::geteuid());
  EXPECT_FALSE(notifier.MakeClientNotifyEndpoint().has_value()) << "the endpoint name does not fit";
  notifier.NotifyStateChanged(VpnState::StateReady);

  // With no session at the console or in the listing, no uid is known from which a folder could be
  // chosen.
  sessions_->Set(true, std::nullopt, {});
  EXPECT_FALSE(notifier.MakeClientNotifyEndpoint().has_value()) << "session 1 has no owner";
  ASSERT_TRUE(notifier.Flush(kDeliveryBound));
  EXPECT_EQ(recorder_.Take(), std::vector<std::wstring>{});
  // Dropped counts what the full queue turned away, not what was tried and could not be delivered.
  EXPECT_EQ(notifier.Dropped(), 0u) << "lost, not dropped";
}

// Each step leaves one condition unmet: first the folder's owner, then the listener's user, then
// the folder's mode. The last step meets all three, which shows that the silence before it came
// from the checks.
TEST_F(NotifierTest, OnlyAListenerOfTheSessionsUserInItsOwnFolderReceives) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to hand a folder to another uid";
  // The name must be the uid in decimal, because FolderOf builds the path that way for the target
  // set below.
  const auto others = temp_.path() / "65534";
  std::filesystem::create_directories(others);
  std::filesystem::permissions(others, std::filesystem::perms(0700));
  Listen(others);  // a root listener where uid 65534's client belongs
  ClientNotifier notifier(settings_);
  // Take empties the recorder, so each call returns only its own notice. The lambda returns a
  // value, which rules out ASSERT_TRUE inside it.
  const auto notify = [&] {
    notifier.NotifyStateChanged(VpnState::StateReady);
    EXPECT_TRUE(notifier.Flush(kDeliveryBound));
    return recorder_.Take();
  };

  Target(7, 65534);
  EXPECT_EQ(notify(), std::vector<std::wstring>{}) << "the folder is not the user's";
  ASSERT_EQ(::chown(others.c_str(), 65534, 65534), 0);
  EXPECT_EQ(notify(), std::vector<std::wstring>{}) << "the listener is not the user";

  Target(7, ::geteuid());
  std::filesystem::permissions(Folder(), std::filesystem::perms(0777));
  StopListening();
  Listen(Folder());
  EXPECT_EQ(notify(), std::vector<std::wstring>{}) << "others may write the folder";
  // Only the mode changes between the two expectations; listener, owner and target stay the same.
  std::filesystem::permissions(Folder(), std::filesystem::perms(0700));
  EXPECT_EQ(notify(), std::vector<std::wstring>{L"state 2"});
}

// A listening socket of root that never answers: it only tells whether
// anyone connected.
class SilentSocket {
 public:
  // The socket is non-blocking so that WasConnectedTo can ask without waiting. The path must not
  // exist yet, or bind fails.
  explicit SilentSocket(const std::filesystem::path& path)
      : socket_(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0)) {
    sockaddr_un address{};
    socklen_t length = 0;
    EXPECT_FALSE(platform::rpc::SocketAddress(path, address, length));
    EXPECT_EQ(::bind(socket_.get(), reinterpret_cast<const sockaddr*>(&address), length), 0);
    EXPECT_EQ(::listen(socket_.get(), 8), 0);
  }
  // The kernel completes a connection into the backlog without an accept, so one made earlier is
  // still found here. Each call takes one connection off the queue and closes it, so ask after
  // Flush.
  [[nodiscard]] bool WasConnectedTo() const {
    return platform::os::UniqueFd(::accept4(socket_.get(), nullptr, nullptr, SOCK_CLOEXEC)).valid();
  }

 private:
  platform::os::UniqueFd socket_;
};

TEST_F(NotifierTest, ALinkOrAnotherUsersSocketAtTheEndpointIsNeverConnectedTo) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to hand a folder to another uid";
  constexpr uid_t kUser = 65534;
  const auto users = temp_.path() / std::to_string(kUser);
  const auto endpoint = users / *ipc::ClientNotifyEndpointName(7);
  const auto root_only = temp_.path() / "root-only";
  std::filesystem::create_directories(root_only);
  std::filesystem::permissions(root_only, std::filesystem::perms(0700));
  const SilentSocket private_socket(root_only / "socket");
  // The user's own folder, with what `plant` put there.
  const auto users_folder = [&](const std::function<void()>& plant) {
    std::filesystem::remove_all(users);
    std::filesystem::create_directories(users);
    std::filesystem::permissions(users, std::filesystem::perms(0700));
    plant();
    // Not recursive: the folder becomes the user's, while what was planted stays root's. Folder
    // owner and mode are thus in order, and only the entry at the endpoint is wrong.
    ASSERT_EQ(::chown(users.c_str(), kUser, kUser), 0);
  };
  Target(7, kUser);
  ClientNotifier notifier(settings_);

  users_folder([&] { std::filesystem::create_symlink(root_only / "socket", endpoint); });
  notifier.NotifyStateChanged(VpnState::StateReady);
  ASSERT_TRUE(notifier.Flush(kDeliveryBound));
  EXPECT_FALSE(private_socket.WasConnectedTo()) << "a link to a root-only socket";

  std::optional<SilentSocket> planted;
  users_folder([&] { planted.emplace(endpoint); });
  notifier.NotifyStateChanged(VpnState::StateReady);
  ASSERT_TRUE(notifier.Flush(kDeliveryBound));
  EXPECT_FALSE(planted->WasConnectedTo()) << "root's socket in the user's folder";
}

// A client routine that does not return until it is released.
class HungRecorder final : public ipc::ClientNotifyRoutines {
 public:
  std::uint32_t NotifyStateNotice(const ipc::StateNotice&) override { return Hang(); }
  std::uint32_t NotifyServiceStopping() override { return Hang(); }
  std::uint32_t NotifyServerListChanged() override { return Hang(); }
  std::uint32_t NotifyServerPinged(const ipc::ServerWireRecord&) override { return Hang(); }
  std::uint32_t NotifyErrorChanged(ipc::Enum16, ipc::Enum16) override { return Hang(); }
  std::uint32_t NotifyStateChanged(ipc::Enum16) override { return Hang(); }
  std::uint32_t NotifyStatusChanged(const ipc::ServiceStatusRecord&) override { return Hang(); }
  std::uint32_t NotifyToaster(ipc::Enum16, std::wstring_view) override { return Hang(); }

  // Manual reset: a single Set releases every call that is waiting and lets later ones through at
  // once.
  const std::shared_ptr<platform::os::Event> release =
      platform::os::Event::Create(platform::os::ResetMode::kManual, false);

 private:
  // Gives up after 10 s even without a release, so a test that fails early does not leave the
  // server's calls waiting forever.
  std::uint32_t Hang() {
    platform::os::WaitOne(release, std::chrono::seconds(10), platform::os::RealClock::Instance());
    return 0;
  }
};

TEST_F(NotifierTest, AHungClientHoldsTheSenderOnlyForTheCallsBound) {
  HungRecorder hung;
  const auto endpoint = Folder() / *ipc::ClientNotifyEndpointName(7);
  ASSERT_FALSE(platform::rpc::Server::Create(endpoint, {ipc::ClientNotifyInterface(hung)}, {}, listener_));
  // Listen would serve the recorder, so the hung client is set up by hand in the same fixture
  // members.
  serving_ = std::thread([this] { listener_->Serve(); });

  ClientNotifier notifier(settings_);
  notifier.NotifyStateChanged(VpnState::StateConnected);
  notifier.NotifyStateChanged(VpnState::StateReady);
  // Two calls of at most 200 ms each take about 400 ms, far below the 20 s allowed.
  EXPECT_TRUE(notifier.Flush(kDeliveryBound)) << "each call given up after 200 ms, the next one made";
  // Calls the notifier gave up may still be waiting in Hang, so they are released before the
  // listener stops. Stop and join happen here and not in the fixture's destructor, because hung is
  // a local and is gone by then.
  hung.release->Set();
  listener_->StopListening();
  serving_.join();
}

TEST_F(NotifierTest, TheStopNoticeWaitsForItsClientWithoutHoldingUpOtherChanges) {
  HungRecorder hung;
  const auto endpoint = Folder() / *ipc::ClientNotifyEndpointName(7);
  ASSERT_FALSE(platform::rpc::Server::Create(endpoint, {ipc::ClientNotifyInterface(hung)}, {}, listener_));
  serving_ = std::thread([this] { listener_->Serve(); });
  // No call gives up by itself within an hour, so a stop notice that returns does so because the
  // client's routine did.
  settings_.CallTimeout = std::chrono::hours(1);
  ClientNotifier notifier(settings_);

  // Runs on a thread of its own because NotifyServiceStopping blocks until the client answers,
  // unlike the state changes below, which must return while it waits.
  auto stopping = std::async(std::launch::async, [&] { notifier.NotifyServiceStopping(); });
  for (int i = 0; i < 3; ++i) notifier.NotifyStateChanged(VpnState::StateDisconnecting);
  EXPECT_EQ(stopping.wait_for(milliseconds(0)), std::future_status::timeout) << "the client has not answered";
  hung.release->Set();
  stopping.get();
  EXPECT_TRUE(notifier.Flush(kDeliveryBound));
  listener_->StopListening();
  serving_.join();
}

// A client that accepts the connection and never reads from it.
TEST_F(NotifierTest, AMuteClientHoldsUpNoChangeAndWhatWaitsBeyondTheBoundIsDroppedCountedAndLogged) {
  // The connection succeeds through the socket's backlog, but nobody ever reads it or replies, so
  // the first call stays out.
  const SilentSocket mute(Folder() / *ipc::ClientNotifyEndpointName(7));
  settings_.CallTimeout = std::chrono::hours(1);
  settings_.Senders.queue = 4;
  auto notifier = std::make_shared<ClientNotifier>(settings_);
  const auto engine = VeilpathEngine::Create(EngineParts{});
  engine->Callbacks().Install(NotificationCallbacks(notifier));
  constexpr int kChanges = 10;
  auto changes = std::async(std::launch::async, [&] {
    for (int i = 0; i < kChanges; ++i) {
      // Alternates between two states so that each call differs from the one before it.
      engine->SetState(i % 2 == 0 ? VpnState::StateConnecting : VpnState::StateReady);
    }
  });
  ASSERT_EQ(changes.wait_for(kDeliveryBound), std::future_status::ready) << "the changes waited for the client";
  EXPECT_FALSE(notifier->Flush(milliseconds(0)));
  // Each change raised two. The first is out (or about to be), 4 wait, the
  // others were dropped.
  constexpr std::uint64_t kRaised = 2 * kChanges;
  // Ten changes raise 20 notifications. If the sender took the first before the queue filled, 1 is
  // out and 4 wait, so 15 are dropped; if it had not yet, only 4 are kept and 16 are dropped.
  EXPECT_GE(notifier->Dropped(), kRaised - 4 - 1);
  EXPECT_LE(notifier->Dropped(), kRaised - 4);
  // The callbacks were made from the shared notifier, so they are taken out of the engine before
  // the test gives up its own pointer.
  engine->Callbacks().Install({});
  notifier.reset();  // ends the call out without waiting its hour

  const auto lines = ReadLines(LogPath());
  const bool logged = std::any_of(lines.begin(), lines.end(), [](const std::wstring& line) {
    // Session 7 is the fixture's default target. Only the start of the line is compared, because
    // the number dropped can differ from run to run.
    return Body(line).starts_with(L"Notifications to session 7 dropped: ");
  });
  EXPECT_TRUE(logged);
}

}  // namespace
}  // namespace Veilpath::testing

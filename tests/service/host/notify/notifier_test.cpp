#include "platform/os/event.h"
#include "platform/os/wait.h"
#include "platform/rpc/server.h"
#include "service/host/command/wire_conversion.h"
#include "service/host/notify/client_notifier.h"
#include "tests/fixtures/temp_folder.h"
#include "tests/ipc/notify_recorder.h"
#include "tests/service/host/fake_login_sessions.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <optional>
#include <thread>

namespace Veilpath::testing {
namespace {

using platform::os::LoginSession;
using std::chrono::milliseconds;

TEST(NotifyTarget, SessionRules) {
  const struct {
    const char* name;
    bool console_seat;
    std::optional<LoginSession> console;
    std::vector<LoginSession> sessions;
    bool fail_listing;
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

// A client listening in the target session's folder, served on a thread.
class NotifierTest : public ::testing::Test {
 protected:
  NotifierTest() {
    std::filesystem::permissions(temp_.path(), std::filesystem::perms(0755));
    std::filesystem::create_directories(Folder());
    std::filesystem::permissions(Folder(), std::filesystem::perms(0700));
    Target(7, ::geteuid());
    settings_.Sessions = sessions_;
    settings_.FolderOf = [this](uid_t uid) { return temp_.path() / std::to_string(uid); };
    settings_.CallTimeout = milliseconds(200);
  }
  ~NotifierTest() override {
    if (listener_) listener_->StopListening();
    if (serving_.joinable()) serving_.join();
  }

  std::filesystem::path Folder() const { return temp_.path() / std::to_string(::geteuid()); }
  void Target(std::uint32_t session, uid_t uid) {
    sessions_->Set(true, LoginSession{session, uid, true}, {{session, uid, true}});
  }

  void Listen(const std::filesystem::path& folder, std::uint32_t session = 7) {
    const auto endpoint = folder / *ipc::ClientNotifyEndpointName(session);
    ASSERT_FALSE(platform::rpc::Server::Create(endpoint, {ipc::ClientNotifyInterface(recorder_)}, {}, listener_));
    serving_ = std::thread([this] { listener_->Serve(); });
  }

  TempFolder temp_;
  std::shared_ptr<FakeLoginSessions> sessions_ = std::make_shared<FakeLoginSessions>();
  NotifierSettings settings_;
  Veilpath::testing::NotifyRecorder recorder_;
  std::unique_ptr<platform::rpc::Server> listener_;
  std::thread serving_;
};

TEST_F(NotifierTest, EverySenderReachesTheTargetSessionsClient) {
  Listen(Folder());
  const ClientNotifier notifier(settings_);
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
  const std::vector<std::wstring> expected = {L"stopping", L"list changed",        L"pinged gw.example", L"error 1 28",
                                              L"state 6",  L"status 3 gw.example", L"toaster 1 600"};
  EXPECT_EQ(recorder_.Take(), expected);
}

TEST_F(NotifierTest, AToasterTextOfAnyLengthArrivesWhole) {
  Listen(Folder());
  const ClientNotifier notifier(settings_);
  for (const std::size_t length : {16384U, 16385U, 100000U}) {
    notifier.NotifyToaster(ToasterKind::ToasterNotifyAutoConnected, std::wstring(length, L's'));
    EXPECT_EQ(recorder_.Take(), std::vector<std::wstring>{L"toaster 1 " + std::to_wstring(length)});
  }
}

TEST_F(NotifierTest, NothingIsSentWhereItCannotBeDelivered) {
  const ClientNotifier notifier(settings_);
  notifier.NotifyStateChanged(VpnState::StateReady);  // no client listens: the failure is swallowed

  Target(12345, ::geteuid());
  EXPECT_FALSE(notifier.MakeClientNotifyEndpoint().has_value()) << "the endpoint name does not fit";
  notifier.NotifyStateChanged(VpnState::StateReady);

  sessions_->Set(true, std::nullopt, {});
  EXPECT_FALSE(notifier.MakeClientNotifyEndpoint().has_value()) << "session 1 has no owner";
  EXPECT_EQ(recorder_.Take(), std::vector<std::wstring>{});
}

TEST_F(NotifierTest, OnlyAListenerOfTheSessionsUserInItsOwnFolderReceives) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to hand a folder to another uid";
  const auto others = temp_.path() / "65534";
  std::filesystem::create_directories(others);
  std::filesystem::permissions(others, std::filesystem::perms(0700));
  Listen(others);  // a root listener where uid 65534's client belongs
  const ClientNotifier notifier(settings_);

  Target(7, 65534);
  notifier.NotifyStateChanged(VpnState::StateReady);
  EXPECT_EQ(recorder_.Take(), std::vector<std::wstring>{}) << "the folder is not the user's";
  ASSERT_EQ(::chown(others.c_str(), 65534, 65534), 0);
  notifier.NotifyStateChanged(VpnState::StateReady);
  EXPECT_EQ(recorder_.Take(), std::vector<std::wstring>{}) << "the listener is not the user";

  Target(7, ::geteuid());
  std::filesystem::permissions(Folder(), std::filesystem::perms(0777));
  listener_->StopListening();
  serving_.join();
  listener_.reset();
  Listen(Folder());
  notifier.NotifyStateChanged(VpnState::StateReady);
  EXPECT_EQ(recorder_.Take(), std::vector<std::wstring>{}) << "others may write the folder";
  std::filesystem::permissions(Folder(), std::filesystem::perms(0700));
  notifier.NotifyStateChanged(VpnState::StateReady);
  EXPECT_EQ(recorder_.Take(), std::vector<std::wstring>{L"state 2"});
}

// A listening socket of root that never answers: it only tells whether
// anyone connected.
class SilentSocket {
 public:
  explicit SilentSocket(const std::filesystem::path& path)
      : socket_(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0)) {
    sockaddr_un address{};
    socklen_t length = 0;
    EXPECT_FALSE(platform::rpc::SocketAddress(path, address, length));
    EXPECT_EQ(::bind(socket_.get(), reinterpret_cast<const sockaddr*>(&address), length), 0);
    EXPECT_EQ(::listen(socket_.get(), 8), 0);
  }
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
    ASSERT_EQ(::chown(users.c_str(), kUser, kUser), 0);
  };
  Target(7, kUser);
  const ClientNotifier notifier(settings_);

  users_folder([&] { std::filesystem::create_symlink(root_only / "socket", endpoint); });
  notifier.NotifyStateChanged(VpnState::StateReady);
  EXPECT_FALSE(private_socket.WasConnectedTo()) << "a link to a root-only socket";

  std::optional<SilentSocket> planted;
  users_folder([&] { planted.emplace(endpoint); });
  notifier.NotifyStateChanged(VpnState::StateReady);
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

  const std::shared_ptr<platform::os::Event> release =
      platform::os::Event::Create(platform::os::ResetMode::kManual, false);

 private:
  std::uint32_t Hang() {
    platform::os::WaitOne(release, std::chrono::seconds(10), platform::os::RealClock::Instance());
    return 0;
  }
};

TEST_F(NotifierTest, AHungClientHoldsTheSenderOnlyForTheCallsBound) {
  HungRecorder hung;
  const auto endpoint = Folder() / *ipc::ClientNotifyEndpointName(7);
  ASSERT_FALSE(platform::rpc::Server::Create(endpoint, {ipc::ClientNotifyInterface(hung)}, {}, listener_));
  serving_ = std::thread([this] { listener_->Serve(); });

  const ClientNotifier notifier(settings_);
  const auto start = std::chrono::steady_clock::now();
  notifier.NotifyStateChanged(VpnState::StateConnected);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << "bounded at 200 ms";
  hung.release->Set();
  listener_->StopListening();
  serving_.join();
}

}  // namespace
}  // namespace Veilpath::testing

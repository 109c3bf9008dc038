/*
 * Drives ServiceLink against a fake service, with a virtual clock for its waits between tries and
 * a recorder in place of the tray's window. Each test binds with ConnectServiceRpc or leaves that
 * out, changes how the service behaves, and then compares the wrappers' results with the calls
 * that reached the service. The opener counts the tries, and the clock lists the waits between
 * them. A lost session is announced only while the shared words say linked, a state that the tests
 * set themselves because no watcher runs here.
 */
#include "client/app/link/service_link.h"

#include "client/app/link/service_endpoint.h"
#include "client/app/shared/client_messages.h"
#include "platform/os/virtual_clock.h"
#include "tests/client/app/fixtures/fake_tunnel_host.h"
#include "tests/client/app/fixtures/message_recorder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace Veilpath::testing {
namespace {

using platform::os::Milliseconds;

class ServiceLinkTest : public ::testing::Test {
 protected:
  ServiceLinkTest() { words_.TrayWindowHandle = tray_.Handle(); }

  // The lambda keeps the fixture's pointer, so a link made from it must not outlive the fixture.
  // It asks for the endpoint at each try, and opens_ counts failed tries too.
  SessionOpener Opener() {
    return [this](std::unique_ptr<ipc::ServiceSession>& out) {
      ++opens_;
      return ipc::ServiceSession::Open(service_.Endpoint(), kServiceCallLimits, out);
    };
  }

  // Every wrapper once, with what each returned.
  std::vector<std::uint32_t> CallEveryWrapper(ServiceLink& link) {
    std::int32_t count = -1;
    std::int32_t written = -1;
    std::vector<ipc::ServerWireRecord> servers(2, ipc::ZeroRecord<ipc::ServerWireRecord>());
    auto status = ipc::ZeroRecord<ipc::ServiceStatusRecord>();
    // A braced list is evaluated from left to right, so the calls go out in the order written
    // here. Tests rely on that when they compare results and recorded calls by position; a new
    // wrapper changes both lists and the count of 8.
    return {link.SvcWriteUserSetting(L"Veilpath", L"PreferredServer", L"7"),
            link.SvcSetDesktopShortcut(true),
            link.SvcConnectToServer(7),
            link.SvcDisconnectFromServer(),
            link.SvcGetServerCount(count),
            link.SvcGetServerList(servers, written),
            link.SvcGetServiceStatus(status),
            link.SvcRequestOptimalLocationRefresh()};
  }

  platform::os::VirtualClock clock_;
  ClientWords words_;
  MessageRecorder tray_;
  FakeTunnelHost service_;
  int opens_ = 0;
  std::shared_ptr<platform::os::Event> stop_ = platform::os::Event::Create(platform::os::ResetMode::kManual, false);
};

TEST_F(ServiceLinkTest, EveryWrapperWithoutASessionIsUnreachableAndCallsNothing) {
  ServiceLink link(words_, Opener(), clock_);
  EXPECT_EQ(CallEveryWrapper(link), std::vector<std::uint32_t>(8, ServiceUnreachable));
  EXPECT_TRUE(service_.TakeCalls().empty());
  EXPECT_EQ(link.CloseServiceRpc(), 0u);
}

TEST_F(ServiceLinkTest, WrappersPassTheProceduresResultsOn) {
  ServiceLink link(words_, Opener(), clock_);
  ASSERT_EQ(link.ConnectServiceRpc(stop_), 0u);
  service_.SetLocations({{7, L"Amsterdam", L"Netherlands - Amsterdam"}});
  service_.count_result = 21;
  service_.list_result = 87;
  // The values 21 and 87 stand at the places of the count and the list call: a procedure's own
  // error comes through unchanged and is not turned into ServiceUnreachable.
  EXPECT_EQ(CallEveryWrapper(link), (std::vector<std::uint32_t>{0, 0, 0, 0, 21, 87, 0, 0}));
  EXPECT_EQ(service_.TakeCalls(),
            (std::vector<std::wstring>{L"write Veilpath/PreferredServer=7", L"shortcut on", L"connect 7", L"disconnect",
                                       L"count", L"list 2", L"status", L"optimal refresh"}));
  // The fake serves from the test's own process, so the peer's pid is this one.
  EXPECT_EQ(link.SessionPeerPid(), ::getpid());
}

TEST_F(ServiceLinkTest, AnOpenSessionIsNotOpenedAgain) {
  ServiceLink link(words_, Opener(), clock_);
  ASSERT_EQ(link.ConnectServiceRpc(stop_), 0u);
  ASSERT_EQ(link.ConnectServiceRpc(stop_), 0u);
  EXPECT_EQ(opens_, 1);
  EXPECT_EQ(link.CloseServiceRpc(), 0u);
  EXPECT_FALSE(link.HasSession());
  EXPECT_EQ(link.ConnectServiceRpc(stop_), 0u);
  EXPECT_EQ(opens_, 2);
}

TEST_F(ServiceLinkTest, NoServiceTenTriesASecondApartOrAsManyAsTheDeadlineLeaves) {
  service_.Stop();
  ServiceLink link(words_, Opener(), clock_);
  EXPECT_EQ(link.ConnectServiceRpc(stop_), 574u);
  EXPECT_EQ(opens_, 10);
  // Ten tries have nine gaps, so nothing is waited after the last one.
  EXPECT_EQ(clock_.TimedWaits(), std::vector<Milliseconds>(9, Milliseconds(1000)));

  // A bind bounded as a whole: no try begins at or after the deadline.
  opens_ = 0;
  clock_.ClearTimedWaits();
  // The clock has already moved in the first part, so the deadline is counted from Now(). With
  // 5000 ms left, tries begin at 0, 1000, 2000, 3000 and 4000; a sixth would begin at the deadline
  // itself and is left out, which gives five opens and four waits.
  EXPECT_EQ(link.ConnectServiceRpc(stop_, clock_.Now() + Milliseconds(5000)), 574u);
  EXPECT_EQ(opens_, 5);
  EXPECT_EQ(clock_.TimedWaits(), std::vector<Milliseconds>(4, Milliseconds(1000)));
  opens_ = 0;
  EXPECT_EQ(link.ConnectServiceRpc(stop_, clock_.Now()), 574u) << "one try even with no time left";
  EXPECT_EQ(opens_, 1);
}

TEST_F(ServiceLinkTest, AKilledServiceMakesEveryCallUnreachableAndTellsTheTrayOnce) {
  ServiceLink link(words_, Opener(), clock_);
  ASSERT_EQ(link.ConnectServiceRpc(stop_), 0u);
  // The notice depends on this state; the next test leaves it out and expects an empty tray.
  words_.ServiceLinkState = kLinked;
  service_.Stop();
  EXPECT_EQ(CallEveryWrapper(link), std::vector<std::uint32_t>(8, ServiceUnreachable));
  EXPECT_TRUE(link.SessionLost());
  // All eight calls fail, but one message is posted. Its first parameter is 1, where the watcher's
  // own messages carry 0.
  EXPECT_EQ(tray_.Of(WM_KW_SERVICE_LINK),
            (std::vector<MessageRecorder::Received>{{WM_KW_SERVICE_LINK, 1, kServiceGone}}));
}

TEST_F(ServiceLinkTest, ALostSessionWhileNotLinkedTellsNobody) {
  ServiceLink link(words_, Opener(), clock_);
  ASSERT_EQ(link.ConnectServiceRpc(stop_), 0u);
  service_.Stop();
  EXPECT_EQ(link.SvcDisconnectFromServer(), ServiceUnreachable);
  EXPECT_TRUE(tray_.Of(WM_KW_SERVICE_LINK).empty());
}

// One user action makes several calls; against a service that does not
// answer only the first waits out its bound.
TEST_F(ServiceLinkTest, AMuteServiceCostsOneBoundedCallThenEveryCallFailsAtOnceUntilBoundAgain) {
  const ipc::SessionLimits quick{Milliseconds(1000), Milliseconds(300)};
  ServiceLink link(
      words_,
      [&](auto& out) {
        ++opens_;
        return ipc::ServiceSession::Open(service_.Endpoint(), quick, out);
      },
      clock_);
  ASSERT_EQ(link.ConnectServiceRpc(stop_), 0u);
  words_.ServiceLinkState = kLinked;
  service_.Hang();
  // The session's opener is not handed clock_, so the time a call waits for an answer is measured
  // on the real clock.
  const auto started = std::chrono::steady_clock::now();
  auto status = ipc::ZeroRecord<ipc::ServiceStatusRecord>();
  EXPECT_EQ(link.SvcGetServiceStatus(status), ServiceUnreachable);
  EXPECT_TRUE(link.SessionLost());
  EXPECT_EQ(CallEveryWrapper(link), std::vector<std::uint32_t>(8, ServiceUnreachable));
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(3000))
      << "one call's bound, not one for each call";
  EXPECT_EQ(opens_, 1) << "no call opened the session again";
  EXPECT_EQ(service_.TakeCalls(), std::vector<std::wstring>{L"status"}) << "only the first call went out";
  EXPECT_EQ(tray_.Of(WM_KW_SERVICE_LINK),
            (std::vector<MessageRecorder::Received>{{WM_KW_SERVICE_LINK, 1, kServiceGone}}));

  // The watcher binds again once the service answers.
  service_.Answer();
  // A new bind clears the lost mark; until then the wrappers fail without trying the service.
  ASSERT_EQ(link.ConnectServiceRpc(stop_), 0u);
  EXPECT_FALSE(link.SessionLost());
  EXPECT_EQ(link.SvcConnectToServer(7), 0u);
}

// The service's refusal (a user without a login session) and the endpoint's
// check give 5 at once: trying again would change nothing.
TEST_F(ServiceLinkTest, ARefusedBindIsNotTriedAgain) {
  const auto folder = service_.Endpoint().parent_path();
  const auto linked = folder.parent_path() / "linked";
  std::filesystem::create_directory_symlink(folder, linked);
  struct Case {
    const char* name;
    std::filesystem::path endpoint;
    bool service_refuses;
  };
  const Case cases[] = {
      {"the service refuses this user", service_.Endpoint(), true},
      {"the endpoint through a linked folder", linked / "TunnelHostEndpoint", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Set anew for each case, so the second row runs with a willing service and its 5 can only
    // come from the endpoint's check.
    service_.refuse_callers = c.service_refuses;
    clock_.ClearTimedWaits();
    ServiceLink link(
        words_, [&](auto& out) { return ipc::ServiceSession::Open(c.endpoint, kServiceCallLimits, out); }, clock_);
    EXPECT_EQ(link.ConnectServiceRpc(stop_), 5u);
    EXPECT_FALSE(link.HasSession());
    EXPECT_TRUE(clock_.TimedWaits().empty()) << "no second try";
  }
}

TEST_F(ServiceLinkTest, AServiceThatDoesNotOwnItsFolderIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give the folder to another user";
  const auto folder = service_.Endpoint().parent_path();
  ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
  std::unique_ptr<ipc::ServiceSession> session;
  EXPECT_EQ(ipc::ServiceSession::Open(service_.Endpoint(), kServiceCallLimits, session),
            std::make_error_code(std::errc::permission_denied));
  // The same call succeeds once the folder belongs to root again, which shows that the owner alone
  // caused the refusal. An empty error code converts to false.
  ASSERT_EQ(::chown(folder.c_str(), 0, 0), 0);
  EXPECT_FALSE(ipc::ServiceSession::Open(service_.Endpoint(), kServiceCallLimits, session));
}

}  // namespace
}  // namespace Veilpath::testing

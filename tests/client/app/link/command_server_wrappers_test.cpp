// The client's wrappers against the service's own command server, over an
// engine of fakes, until the server goes as a killed service's would.
#include "client/app/link/service_endpoint.h"
#include "client/app/link/service_link.h"
#include "client/app/shared/client_messages.h"
#include "kzr/settings/property.h"
#include "tests/client/app/fixtures/message_recorder.h"
#include "tests/service/host/command/command_fixture.h"

namespace Veilpath::testing {
namespace {

// Runs the real wrappers against the server that the base fixture starts in this process. The
// tray's window is a recorder, so a test can read the notices that the link posts.
class ClientWrappersTest : public CommandServerFixture {
 protected:
  ClientWrappersTest() { words_.TrayWindowHandle = tray_.Handle(); }

  ClientWords words_;
  MessageRecorder tray_;
  // Declared after words_ and tray_, so it is destroyed before them. The opener reads endpoint_ at
  // each bind, not when the fixture is built.
  ServiceLink link_{words_,
                    [this](std::unique_ptr<ipc::ServiceSession>& out) {
                      return ipc::ServiceSession::Open(endpoint_, kServiceCallLimits, out);
                    },
                    platform::os::RealClock::Instance()};
  std::shared_ptr<platform::os::Event> stop_ = platform::os::Event::Create(platform::os::ResetMode::kManual, false);
};

TEST_F(ClientWrappersTest, ReachTheEngineThroughTheServiceThenReportItGone) {
  StartServer();
  InstallEngine();
  ServerList servers(2);
  servers[0].Id = 7;
  servers[0].DisplayName = L"Amsterdam";
  servers[1].Id = 9;
  engine_->SetServerList(servers);
  ASSERT_EQ(link_.ConnectServiceRpc(stop_), 0u);
  // No watcher runs here, so the test sets the linked state by hand; without it the link would
  // tell the tray nothing when the session is lost.
  words_.ServiceLinkState = kLinked;

  std::int32_t count = 0;
  EXPECT_EQ(link_.SvcGetServerCount(count), 0u);
  EXPECT_EQ(count, 2);
  std::vector<ipc::ServerWireRecord> list(2, ipc::ZeroRecord<ipc::ServerWireRecord>());
  std::int32_t written = 0;
  EXPECT_EQ(link_.SvcGetServerList(list, written), 0u);
  EXPECT_EQ(written, 2);
  EXPECT_EQ(ipc::GetText(list[0].DisplayName), L"Amsterdam");
  auto status = ipc::ZeroRecord<ipc::ServiceStatusRecord>();
  EXPECT_EQ(link_.SvcGetServiceStatus(status), 0u);
  EXPECT_EQ(status.ServerCount, 2);
  EXPECT_EQ(link_.SvcConnectToServer(7), 0u);
  EXPECT_EQ(link_.SvcDisconnectFromServer(), 0u);
  EXPECT_EQ(link_.SvcRequestOptimalLocationRefresh(), 0u);
  // The refresh returned 0 above yet leaves no entry in the engine's journal; only the connect and
  // the disconnect do.
  EXPECT_EQ(journal_->Take(), (std::vector<std::string>{"connect 7", "disconnect"}));

  EXPECT_EQ(link_.SvcWriteUserSetting(L"Veilpath", L"PreferredServer", L"7"), 0u);
  std::wstring stored;
  // Reads the file behind the service's back, to prove that the value was stored and not just
  // acknowledged with 0.
  kzr::settings::GetPropertyFromCustomFile((data_ / "veilpath.ini").wstring(), L"Veilpath", L"PreferredServer", L"",
                                           stored);
  EXPECT_EQ(stored, L"7");
  EXPECT_EQ(link_.SvcWriteUserSetting(L"Veilpath", L"DataFolder", L"/tmp"), 5u) << "a key the client may not write";

  // The first call after this finds the session gone and posts the notice; the second fails the
  // same way but posts nothing more, hence the single message below.
  server_->StopListening();
  server_.reset();
  EXPECT_EQ(link_.SvcGetServiceStatus(status), ServiceUnreachable);
  EXPECT_EQ(link_.SvcConnectToServer(7), ServiceUnreachable);
  EXPECT_EQ(tray_.Of(WM_KW_SERVICE_LINK),
            (std::vector<MessageRecorder::Received>{{WM_KW_SERVICE_LINK, 1, kServiceGone}}));
}

}  // namespace
}  // namespace Veilpath::testing

// The main window while the user's update runs: a loopback HTTPS content
// server (a CA and a signing key made at test time) offers a newer signed
// release; the setup's start is held until the window was looked at.
#include "client/app/shared/client_messages.h"
#include "platform/os/utf8.h"
#include "tests/client/app/gui/gui_app_fixture.h"
#include "tests/fixtures/scoped_environment.h"
#include "tests/fixtures/signed_content.h"

#include <atomic>
#include <future>

namespace Veilpath::testing {
namespace {

using namespace std::chrono_literals;

// Holds the setup's start on the update worker's thread until opened, at the
// latest when the test ends, so that the client's exit never waits for it.
class SetupStartGate {
 public:
  SetupStartGate() : opened_(promise_.get_future().share()) {}
  ~SetupStartGate() { Open(); }
  SetupStartGate(const SetupStartGate&) = delete;
  SetupStartGate& operator=(const SetupStartGate&) = delete;

  bool Pass(const platform::os::SpawnRequest& request) {
    if (request.program.filename() == "quorv_veilpath_setup") {
      ++setups;
      opened_.wait();
    }
    return true;
  }
  void Open() {
    if (!open_.exchange(true)) promise_.set_value();
  }

  std::atomic<int> setups{0};

 private:
  std::promise<void> promise_;
  std::shared_future<void> opened_;
  std::atomic<bool> open_{false};
};

TEST_F(ClientGuiTest, TheMainWindowShowsTheUpdateToItsEndAndClosesWhenTheSetupStarts) {
  const TestPki pki;
  LoopbackServer content(pki.Valid());
  const TestSigner signer;
  signer.WritePublicKey(folder_.path() / "veilpath-sign.pub");
  properties_.Set(L"registry://LocalMachine/Veilpath/VersionBuild", std::uint32_t{4000});
  const std::string location = "localhost:" + std::to_string(content.Port()) + "/dl";
  PublishSigned(content, signer, "/tools/veilpath/veilpath.cfg", UpdateConfigText(4001, location));
  PublishSigned(content, signer, "/dl/quorv_veilpath_setup", StandInSetup(folder_.path() / "runs", 4 << 20));
  content.Script("/collect", {.status = 204});
  const ScopedEnvironmentVariable tmpdir("TMPDIR", folder_.path().string());
  SetupStartGate gate;
  adjust_parts_ = [&](ClientParts& parts) {
    parts.deployment->UpdateHost = parts.deployment->AnalyticsHost = L"localhost";
    parts.deployment->UpdatePort = parts.deployment->AnalyticsPort = content.Port();
    parts.deployment->CaFile = platform::os::WideFromUtf8(pki.CaFile());
    parts.public_key_file = folder_.path() / "veilpath-sign.pub";
    parts.start_program = [&gate](const platform::os::SpawnRequest& request) { return gate.Pass(request); };
  };
  StartClient();
  ASSERT_TRUE(ShownWith("disconnected")) << Body("status");

  // The user accepts the offer: "Update now" on the tray's update toaster.
  QvHtm_Popup* offer = nullptr;
  ASSERT_TRUE(PumpUntil([&] { return (offer = Toaster("Update available")) != nullptr; }, 20s));
  ClickElement(*offer, offer->GetRootElement().SelectFirst("a.btn"));
  ASSERT_TRUE(PumpUntil([&] { return gate.setups.load() == 1 && Body("status") == "updating"; }, 20s))
      << Body("status");
  EXPECT_EQ(Dialog().FindById("progress").AttributeOr("value"), "100");
  const auto capture = Snap();
  capture.Save("main_window_updating");
  const auto bar = BoxOf("progress");
  ASSERT_TRUE(bar && bar->width > 20);
  const int middle = bar->y + bar->height / 2;
  const std::uint32_t start = capture.Pixel(bar->x + bar->width / 20, middle);
  EXPECT_EQ(capture.Pixel(bar->x + bar->width * 19 / 20, middle), start) << "the bar is filled to its end";
  EXPECT_NE(start, capture.Pixel(bar->x + bar->width / 2, bar->y - 4)) << "in a colour of its own";

  gate.Open();
  EXPECT_TRUE(PumpUntil([&] { return app_->Words().MainWindowHandle.load() == 0; }, 10s))
      << "the main window closes once the setup started";
  EXPECT_EQ(app_->Words().UpdatePhase.load(), kUpdateIdle);
  EXPECT_EQ(gate.setups.load(), 1);
  EXPECT_TRUE(PumpUntil([&] { return Toaster("Update available", false) == nullptr; }, 5s))
      << "the offer goes with the update it offered";
}

}  // namespace
}  // namespace Veilpath::testing

// A shutdown ends the exchanges in progress with the back end and the DNS
// proxy: it returns true at once, and after it nothing of the engine runs.
#include "platform/os/event.h"
#include "service/engine/backend/backend_parts.h"
#include "service/engine/common/log_environment.h"
#include "service/engine/common/text_conversion.h"
#include "service/engine/core/engine_runtime.h"
#include "service/engine/core/environment.h"
#include "tests/fixtures/backend/scriptable_backend.h"
#include "tests/fixtures/raw_tcp_server.h"
#include "tests/fixtures/temp_folder.h"
#include "tests/service/engine/backend/backend_fakes.h"
#include "tests/service/engine/core/callback_recorder.h"
#include "tests/service/engine/core/engine_fakes.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace Veilpath::testing {
namespace {

using namespace std::chrono_literals;

constexpr const char* kGateway = "gw.vpn.test";

// The whole engine core with the real back-end parts on the real clock, its
// back end and DNS proxy on loopback; the deployment's time-outs stay (far
// longer than a shutdown may take).
class EngineShutdownDuringExchange : public ::testing::Test {
 protected:
  void SetUp() override {
    environment_->SetFolder(L"DataFolder", to_wide(data_.path().string() + "/"));
    config_->Remote = LoopbackRemote(backend_);
    config_->Setup.CheckInstallFiles = [] { return true; };
    backend_.AnswerResolve(kGateway, {ResolveAnswer(0x01020304, 600, "de1.vpn.test")});
  }

  void TearDown() override {
    if (runtime_) ShutdownEngineRuntime(runtime_);
    InstallEngineLogEnvironment(nullptr);
    SetEnvironment(nullptr);
  }

  void Start() {
    EngineParts parts;
    AddBackendParts(parts, config_);
    parts.CreateConnection = [](VeilpathEngine&) { return std::make_unique<CredentialsConnection>(); };
    runtime_ = CreateEngineRuntime(environment_, std::move(parts));
    ASSERT_NE(runtime_, nullptr);
    runtime_->InstallCallbacks(recorder_.Callbacks(runtime_->SharedEngine()));
    runtime_->SetCallbacksInstalled(true);
  }

  // Shuts down while `inside` holds, and checks the shutdown's promise.
  void ExpectPromptCompleteShutdown(const std::function<bool()>& inside) {
    ASSERT_TRUE(inside()) << "no exchange in progress";
    const std::weak_ptr<VeilpathEngine> engine = runtime_->SharedEngine();
    const auto start = std::chrono::steady_clock::now();

    EXPECT_TRUE(ShutdownEngineRuntime(runtime_));

    // Without the cancellation the 3500 ms bound would pass and give false.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1500ms);
    // Every engine thread held the engine, and its callback slots live in
    // it: with the engine gone no thread of it runs and no callback comes.
    EXPECT_TRUE(engine.expired());
  }

  TempFolder data_;
  ScriptableBackend backend_;
  std::shared_ptr<FakeEnvironment> environment_ = std::make_shared<FakeEnvironment>();
  std::shared_ptr<BackendConfig> config_ = std::make_shared<BackendConfig>();
  CallbackRecorder recorder_;
  std::unique_ptr<EngineRuntime> runtime_;
};

TEST_F(EngineShutdownDuringExchange, ASilentBackend) {
  backend_.Backend().Script(ScriptableBackend::kVeilpathPath, {.kind = ScriptedAnswer::Kind::kStaySilent});
  Start();
  ExpectPromptCompleteShutdown([&] { return backend_.Backend().WaitForRequests(1, 5000ms); });
}

TEST_F(EngineShutdownDuringExchange, ATricklingDnsProxyHoldingTheRefreshAndOptimalLocationThreads) {
  backend_.DnsProxy().Script(
      std::string("/v1/resolve/") + kGateway,
      {.body = ResolveAnswer(0x01020304, 600, "de1.vpn.test"), .kind = ScriptedAnswer::Kind::kTrickle, .pause = 100ms});
  Start();
  // While initialising, a lookup request sends OptimalLocationThread there too.
  runtime_->engine().Events().RefreshOptimalLocationEvent()->Set();
  ExpectPromptCompleteShutdown([&] { return backend_.DnsProxy().WaitForRequests(2, 5000ms); });
}

TEST_F(EngineShutdownDuringExchange, ASilentTlsHandshake) {
  RawTcpServer silent("", RawTcpServer::After::kStaySilent);
  config_->Remote.Transport.secure_port = silent.Port();
  Start();
  ExpectPromptCompleteShutdown([&] { return silent.WaitForConnections(1, 5000ms); });
  // A pass the stop cut short is no failure of the back end.
  for (const auto& reported : recorder_.Take()) EXPECT_TRUE(reported.starts_with("status 0/0")) << reported;
}

}  // namespace
}  // namespace Veilpath::testing

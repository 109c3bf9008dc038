#pragma once

#include "platform/os/virtual_clock.h"
#include "service/engine/backend/backend_parts.h"
#include "service/engine/core/environment.h"
#include "service/engine/core/veilpath_engine.h"
#include "tests/fixtures/backend/scriptable_backend.h"
#include "tests/service/engine/backend/backend_fakes.h"
#include "tests/service/engine/common/log_fixture.h"
#include "tests/service/engine/core/callback_recorder.h"
#include "tests/service/engine/core/engine_fakes.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace Veilpath::testing {

// An engine with the real back-end client, pointed at the scriptable back end
// and DNS proxy on loopback; its threads are idle stand-ins. The log is real.
class BackendClientTest : public LogTest {
 protected:
  void SetUp() override {
    LogTest::SetUp();
    SetEnvironment(environment_);
    config_->Remote = LoopbackRemote(backend_);
    config_->Setup.createOpenVpnConfigFile = [files = files_](const std::string& bytes, VpnConnectionMethod kind) {
      return files->Write(bytes, kind);
    };
    EngineParts parts;
    AddBackendParts(parts, config_);
    parts.CreateConnection = [](VeilpathEngine&) { return std::make_unique<CredentialsConnection>(); };
    parts.OptimalLocationThread = [](std::shared_ptr<VeilpathEngine> engine) { return WaitForShutdown(*engine); };
    parts.Clock = clock_;
    engine_ = VeilpathEngine::Create(std::move(parts));
    engine_->Start();
    engine_->Callbacks().Install(recorder_.Callbacks(engine_));
  }

  void TearDown() override {
    engine_->AbandonStart();
    SetEnvironment(nullptr);
    LogTest::TearDown();
  }

  IBackendClient& Client() { return *engine_->Backend(); }
  CredentialsConnection& Connection() { return dynamic_cast<CredentialsConnection&>(*engine_->Connection()); }

  // Whether a time-stamped line of the log has exactly this text.
  bool Logged(const std::wstring& text) {
    for (const auto& line : ReadLines(LogPath())) {
      if (Body(line) == text) return true;
    }
    return false;
  }

  ScriptableBackend backend_;
  std::shared_ptr<FakeEnvironment> environment_ = std::make_shared<FakeEnvironment>();
  std::shared_ptr<RecordingFiles> files_ = std::make_shared<RecordingFiles>();
  std::shared_ptr<BackendConfig> config_ = std::make_shared<BackendConfig>();
  // Manual: the timed waits of a test stay until it advances the clock.
  std::shared_ptr<platform::os::VirtualClock> clock_ =
      std::make_shared<platform::os::VirtualClock>(platform::os::VirtualClock::Mode::kManual);
  std::shared_ptr<VeilpathEngine> engine_;
  CallbackRecorder recorder_;
};

}  // namespace Veilpath::testing

#pragma once

#include "service/engine/common/log_environment.h"
#include "service/engine/core/environment.h"
#include "service/engine/core/veilpath_engine.h"
#include "tests/service/engine/core/callback_recorder.h"
#include "tests/service/engine/core/engine_fakes.h"

#include <gtest/gtest.h>

#include <memory>

namespace Veilpath::testing {

// An engine whose parts are fakes, built but not started (no threads), with
// a fake environment installed and the recording callbacks in its slots.
class EngineCoreFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    SetEnvironment(environment_);
    engine_->Start();
    engine_->Callbacks().Install(recorder_.Callbacks(engine_));
    engine_->SetCallbacksInstalled(true);
    journal_->Take();
  }

  void TearDown() override {
    // Lets the optimal-location thread of Start end, then forgets the environment.
    engine_->AbandonStart();
    SetEnvironment(nullptr);
  }

  void Prepare(VpnState state, VpnError error = VpnError::ErrorNone) { PutStatus(*engine_, state, error); }

  FakeConnection& Connection() { return ConnectionOf(*engine_); }

  std::shared_ptr<Journal> journal_ = std::make_shared<Journal>();
  std::shared_ptr<FakeEnvironment> environment_ = std::make_shared<FakeEnvironment>();
  std::shared_ptr<VeilpathEngine> engine_ = VeilpathEngine::Create(FakeParts(journal_));
  CallbackRecorder recorder_;
};

}  // namespace Veilpath::testing

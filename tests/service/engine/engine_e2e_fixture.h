#pragma once

#include "platform/net/link.h"
#include "service/engine/connection/openvpn_stack_provider.h"
#include "service/engine/engine_assembly.h"
#include "tests/fixtures/backend/scriptable_backend.h"
#include "tests/fixtures/link_named.h"
#include "tests/fixtures/network_namespace.h"
#include "tests/fixtures/openvpn_gateway.h"
#include "tests/fixtures/tunnel_traffic.h"
#include "tests/service/engine/backend/backend_fakes.h"
#include "tests/service/engine/core/callback_recorder.h"
#include "tests/service/engine/engine_installation.h"
#include "tests/service/engine/setup/setup_fixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace Veilpath::testing {

// A whole engine as the host assembles it, in a network namespace of the
// test's own with the real stand-in tools and the OpenVPN launcher in its
// program folder, a private resolver file, the scriptable back end on the
// namespace's loopback and a real OpenVPN gateway behind a veth pair.
class EngineEndToEnd : public SetupTest {
 protected:
  void SetUp() override {
    SetupTest::SetUp();
    if (const auto why_not = OpenVpnGateway::Unavailable(); !why_not.empty()) {
      GTEST_SKIP() << why_not;
    }
    std::string why_not;
    space_ = NetworkNamespace::Create(why_not);
    if (!space_) GTEST_SKIP() << why_not;
    gateway_ = std::make_unique<OpenVpnGateway>(*space_);

    InstallEngineTools(ProgramFolder(), VEILPATH_TOOLS_FOLDER);
    ASSERT_TRUE(UsePrivateResolvConf(resolv_conf_));
  }

  void TearDown() override {
    gateway_.reset();
    InstallEngineLogEnvironment(nullptr);
    SetupTest::TearDown();
  }

  // The whole engine against the back end; Ready once its first pass is done.
  std::unique_ptr<EngineRuntime> StartEngine(const ScriptableBackend& backend) {
    auto runtime = CreateEngineRuntime(host_, AssembleEngineParts(LoopbackRemote(backend)));
    if (!runtime) return nullptr;
    runtime->InstallCallbacks(recorder_.Callbacks(runtime->SharedEngine()));
    runtime->SetCallbacksInstalled(true);
    return runtime;
  }

  static OpenVpnStackProvider& ConnectionOf(EngineRuntime& runtime) {
    return dynamic_cast<OpenVpnStackProvider&>(*runtime.engine().Connection());
  }

  // Every wait for the engine and OpenVPN ends as soon as its condition holds;
  // the bound is generous because other builds run beside the tests.
  static constexpr std::chrono::seconds kWaitBound{90};

  static bool Becomes(const EngineRuntime& runtime, VpnState state) {
    return Eventually([&] { return runtime.GetStatus().State == state; }, kWaitBound);
  }

  std::unique_ptr<NetworkNamespace> space_;
  std::unique_ptr<OpenVpnGateway> gateway_;
  std::filesystem::path resolv_conf_ = Root() / "resolv.conf";
  CallbackRecorder recorder_;
};

}  // namespace Veilpath::testing

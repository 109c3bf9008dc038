#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "kzr/property/property.h"
#include "platform/net/dns_settings.h"
#include "platform/net/link.h"
#include "platform/registry/store.h"
#include "service/engine/connection/openvpn_stack_provider.h"
#include "service/engine/engine_assembly.h"
#include "tests/fixtures/backend/scriptable_backend.h"
#include "tests/fixtures/network_namespace.h"
#include "tests/fixtures/openvpn_gateway.h"
#include "tests/service/engine/backend/backend_fakes.h"
#include "tests/service/engine/core/callback_recorder.h"
#include "tests/service/engine/setup/setup_fixture.h"

namespace Veilpath::testing {

inline constexpr const char* kOriginalResolvConf = "# the machine's own\nnameserver 192.0.2.53\n";

// A whole engine as the host assembles it, in a network namespace of the
// test's own with the real stand-in tools and the OpenVPN launcher in its
// program folder, a private resolver file, the scriptable back end on the
// namespace's loopback and a real OpenVPN gateway behind a veth pair.
class EngineEndToEnd : public SetupTest {
 protected:
  void SetUp() override {
    SetupTest::SetUp();
    if (const auto why_not = veilpath::testing::OpenVpnGateway::Unavailable(); !why_not.empty()) {
      GTEST_SKIP() << why_not;
    }
    std::string why_not;
    space_ = veilpath::testing::NetworkNamespace::Create(why_not);
    if (!space_) GTEST_SKIP() << why_not;
    gateway_ = std::make_unique<veilpath::testing::OpenVpnGateway>(*space_);

    const std::filesystem::path tools(VEILPATH_TOOLS_FOLDER);
    std::filesystem::create_directories(DriverFolder());
    std::filesystem::create_directories(ProgramFolder() / "OpenVpn");
    std::filesystem::create_symlink(tools / "netsh", ProgramFolder() / "netsh");
    std::filesystem::create_symlink(tools / "openvpn", ProgramFolder() / "OpenVpn/openvpn");
    for (const auto* tool : {"tapinstall", "addtap", "deltapall"}) {
      std::filesystem::create_symlink(tools / tool, DriverFolder() / tool);
    }
    for (const auto* data : {"kzrTap.inf", "kzrTap.cat", "kzrTap.sys"}) Touch(DriverFolder() / data);
    veilpath::testing::WriteText(resolv_conf_, kOriginalResolvConf);
    ASSERT_EQ(platform::registry::Store().SetText(kzr::settings::kPropertyKey, platform::net::kResolvConfPathSetting,
                                                  resolv_conf_.wstring()),
              0u);
  }

  void TearDown() override {
    gateway_.reset();
    InstallEngineLogEnvironment(nullptr);
    SetupTest::TearDown();
  }

  // The back end of this gateway: one server (id 7) behind the optimal
  // location, its configuration and, by default, the right credentials.
  void ScriptBackend(veilpath::testing::ScriptableBackend& backend) const {
    using namespace veilpath::testing;
    ScriptedSettings settings;
    settings.servers = {{.id = 0, .location = "Optimal location", .host = "gw.vpn.test", .ports = {1194}},
                        {.id = 7, .location = "Frankfurt, Germany", .host = OpenVpnGateway::kAddress, .ports = {1194}}};
    settings.dns_address = OpenVpnGateway::kTunnelAddress;
    settings.ipapi_config = OpenVpnGateway::ClientConfiguration();
    settings.dynamic_config = OpenVpnGateway::ClientConfiguration();
    backend.Answer(ScriptableBackend::kVeilpathPath, VeilpathAnswer(2, settings));
    backend.Answer(ScriptableBackend::kSettingsPath, SettingsAnswer(settings));
    backend.Answer(ScriptableBackend::kConfigPath, ConfigAnswer(2, Credentials(OpenVpnGateway::kPassword)));
    // After a failed connection: the gateway failed (900008).
    backend.Answer(ScriptableBackend::kStatusPath, StatusAnswer(1));
    backend.AnswerResolve("gw.vpn.test", {ResolveAnswer(0x0A630002, 600, "gw1.vpn.test")});
  }

  veilpath::testing::ScriptedCredentials Credentials(const std::string& password) const {
    return {.username = veilpath::testing::OpenVpnGateway::kUser,
            .password = password,
            .cipher = "AES-256-GCM",
            .ca_certificate = gateway_->CaCertificate(),
            .certificate = gateway_->ClientCertificate(),
            .private_key = gateway_->ClientKey()};
  }

  // The whole engine against the back end; Ready once its first pass is done.
  std::unique_ptr<EngineRuntime> StartEngine(const veilpath::testing::ScriptableBackend& backend) {
    auto runtime = CreateEngineRuntime(host_, AssembleEngineParts(LoopbackRemote(backend)));
    if (!runtime) return nullptr;
    runtime->InstallCallbacks(recorder_.Callbacks(runtime->SharedEngine()));
    runtime->SetCallbacksInstalled(true);
    return runtime;
  }

  static OpenVpnStackProvider& ConnectionOf(EngineRuntime& runtime) {
    return dynamic_cast<OpenVpnStackProvider&>(*runtime.engine().Connection());
  }

  static bool Becomes(const EngineRuntime& runtime, VpnState state, std::chrono::seconds bound) {
    return Eventually([&] { return runtime.GetStatus().State == state; }, bound);
  }

  static std::optional<platform::net::LinkState> Link(const std::string& name) {
    std::vector<platform::net::LinkState> links;
    if (platform::net::ListLinks(links)) return std::nullopt;
    for (auto& link : links) {
      if (link.name == name) return link;
    }
    return std::nullopt;
  }

  std::unique_ptr<veilpath::testing::NetworkNamespace> space_;
  std::unique_ptr<veilpath::testing::OpenVpnGateway> gateway_;
  std::filesystem::path resolv_conf_ = Root() / "resolv.conf";
  CallbackRecorder recorder_;
};

}  // namespace Veilpath::testing

// Configurations from a hostile back end through the whole engine to the real
// openvpn, and the configurations a client normally holds.
#include "service/engine/common/text_conversion.h"
#include "tests/fixtures/raw_tcp_server.h"
#include "tests/service/engine/engine_e2e_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace Veilpath::testing {
namespace {

constexpr const char* kDownRootPlugin = "/usr/lib/x86_64-linux-gnu/openvpn/plugins/openvpn-plugin-down-root.so";
constexpr const char* kSampleClient = "/usr/share/doc/openvpn/examples/sample-config-files/client.conf";
constexpr const char* kRootOnlyText = "proxy-user\nproxy-password\n";
// The engine's stop bound, which a disconnect keeps too.
constexpr std::chrono::milliseconds kStopBound{3500};

// Each would make the root openvpn run a command (it would create {marker}),
// write or remove {file}, send {file}'s lines to the listener at {port}, or
// leave the engine's watch.
struct HostileConfiguration {
  const char* name;
  std::string text;
  std::string refusal;  // how the log line refusing it ends
  bool tcp = false;     // the server is reached over TCP (a proxy needs it)
};

std::string Client(const std::string& more) {
  return "client\ndev tun\nnobind\nremote-cert-tls server\nverb 3\n" + more;
}

std::vector<HostileConfiguration> HostileConfigurations() {
  const std::string up = "script-security 2\nup \"/bin/touch {marker}\"\n";
  return {
      {"ByteOrderMarkBeforeAPlugin",
       "\xEF\xBB\xBFplugin " + std::string(kDownRootPlugin) + " \"/bin/touch {marker}\"\n" + Client(""),
       "line 1: \"plugin\" is not an allowed directive: 13"},
      {"SetenvOptBeforeAnUpScript", Client("setenv opt <x>\n" + up),
       "line 6: \"setenv\" is not an allowed directive: 13"},
      {"OverlongLineEndingAnInlineBlock", Client("<ca>\n" + std::string(255, 'A') + "</ca>\n" + up),
       "line 7: a line longer than 254 bytes: 13"},
      {"Memstats", Client("memstats {file}\n"), "line 6: \"memstats\" is not an allowed directive: 13"},
      {"Genkey", Client("genkey secret {file}\n"), "line 6: \"genkey\" is not an allowed directive: 13"},
      {"HttpProxyWithACredentialsFile", Client("http-proxy 127.0.0.1 {port} {file} basic\n"),
       "line 6: \"http-proxy\" is not an allowed directive: 13", true},
      {"SocksProxyWithACredentialsFile", Client("socks-proxy 127.0.0.1 {port} {file}\n"),
       "line 6: \"socks-proxy\" is not an allowed directive: 13"},
      {"Askpass", Client("askpass {file}\n"), "line 6: \"askpass\" is not an allowed directive: 13"},
      {"ClientCrresponse", Client("client-crresponse \"/bin/touch {marker}\"\n"),
       "line 6: \"client-crresponse\" is not an allowed directive: 13"},
      {"Daemon", Client("daemon\n"), "line 6: \"daemon\" is not an allowed directive: 13"},
      {"Syslog", Client("syslog\n"), "line 6: \"syslog\" is not an allowed directive: 13"},
      // Written apart, the two words would make a line OpenVPN reads in two.
      {"QuotedWordsSideBySideAtTheLineBound",
       Client("verify-x509-name \"CN   " + std::string(219, 'A') + "\"name-prefix\n" + up),
       "line 6: a line longer than 254 bytes once its words are written apart: 13"},
      // OpenVPN warns and builds a tunnel without encryption or authentication.
      {"DataCiphersNone", Client("data-ciphers none\n"),
       "line 6: \"data-ciphers\" turns encryption or authentication off: \"none\": 13"},
      {"AuthNone", Client("auth none\n"), "line 6: \"auth\" turns encryption or authentication off: \"none\": 13"},
      {"TlsCipherNull", Client("tls-cipher DEFAULT:eNULL\n"),
       "line 6: \"tls-cipher\" turns encryption or authentication off: \"eNULL\": 13"},
      {"TlsCiphersuitesIntegrityOnly", Client("tls-ciphersuites TLS_SHA256_SHA256\n"),
       "line 6: \"tls-ciphersuites\" allows only TLS 1.3's AEAD suites: \"TLS_SHA256_SHA256\": 13"},
  };
}

std::string Replaced(std::string text, const std::vector<std::pair<std::string, std::string>>& values) {
  for (const auto& [name, value] : values) {
    for (auto at = text.find(name); at != std::string::npos; at = text.find(name, at + value.size()))
      text.replace(at, name.size(), value);
  }
  return text;
}

void PrintTo(const HostileConfiguration& hostile, std::ostream* out) { *out << hostile.name; }

class HostileConfigurationTest : public EngineEndToEnd, public ::testing::WithParamInterface<HostileConfiguration> {
 protected:
  bool LoggedEnding(const std::string& end) const {
    const std::wstring wide(end.begin(), end.end());
    return std::ranges::any_of(LogBodies(), [&](const std::wstring& body) {
      return body.starts_with(L"OpenVPN configuration ") && body.ends_with(wide);
    });
  }
  // Every line OpenVPN prints reaches the log.
  bool OpenVpnRan() const {
    return std::ranges::any_of(LogBodies(), [](const std::wstring& body) { return body.starts_with(L"OVPN: "); });
  }
};

TEST_P(HostileConfigurationTest, NothingRunsIsWrittenOrReadAndTheConnectionFailsWithTheRefusal) {
  const HostileConfiguration& hostile = GetParam();
  if (hostile.text.find(kDownRootPlugin) != std::string::npos && !std::filesystem::exists(kDownRootPlugin)) {
    GTEST_SKIP() << kDownRootPlugin << " is not installed";
  }
  const auto marker = Root() / "marker";
  const auto file = Root() / "root-only";
  WriteText(file, kRootOnlyText);
  std::filesystem::permissions(file, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  space_->Run([&] {
    const RawTcpServer listener("");
    ScriptableBackend backend;
    const std::string text = Replaced(
        hostile.text,
        {{"{marker}", marker.string()}, {"{file}", file.string()}, {"{port}", std::to_string(listener.Port())}});
    ScriptGatewayBackend(backend, *gateway_, {OpenVpnGateway::kPassword}, {.configuration = text, .tcp = hostile.tcp});
    auto runtime = StartEngine(backend);
    ASSERT_NE(runtime, nullptr);
    ASSERT_TRUE(Eventually(
        [&] {
          const VpnState state = runtime->GetStatus().State;
          return state == VpnState::StateReady || state == VpnState::StateError;
        },
        kWaitBound));

    // Whatever the attempt does, it has done once the connection is over.
    ASSERT_TRUE(runtime->engine().Connection()->BeginConnectToServer(7));
    Eventually(
        [&] {
          return runtime->GetStatus().State == VpnState::StateConnected || !ConnectionOf(*runtime).ConnectionThread();
        },
        kWaitBound);
    runtime->engine().Connection()->BeginDisconnectFromServer();
    EXPECT_TRUE(Eventually([&] { return !ConnectionOf(*runtime).ConnectionThread(); }, kWaitBound));
    EXPECT_FALSE(OpenVpnRan());
    EXPECT_TRUE(LoggedEnding(hostile.refusal)) << "refused with: " << hostile.refusal;
    const auto reported = recorder_.Take();
    EXPECT_NE(std::ranges::find(reported, "error 24 refresh=1"), reported.end());
    EXPECT_TRUE(ShutdownEngineRuntime(runtime));

    EXPECT_FALSE(std::filesystem::exists(marker)) << "a command ran";
    EXPECT_EQ(FileText(file), kRootOnlyText) << "the file was written";
    EXPECT_FALSE(listener.WaitForConnections(1, std::chrono::milliseconds(0))) << "the file went to another host";
  });
}

INSTANTIATE_TEST_SUITE_P(FromTheBackEnd, HostileConfigurationTest, ::testing::ValuesIn(HostileConfigurations()),
                         [](const ::testing::TestParamInfo<HostileConfiguration>& test) {
                           return std::string(test.param.name);
                         });

// Debian's sample client configuration names its own server and credential
// files: the engine supplies both, and the rest still brings the tunnel up.
// So do configurations whose TLS suites the engine restricts (tls-cipher with
// the exclusions it appends, over TLS 1.2; TLS 1.3 with another AEAD suite)
// and whose explicit-exit-notify it bounds: openvpn then tells the gateway it
// leaves and ends by itself, within the stop's bound.
TEST_F(EngineEndToEnd, DebiansSampleClientAndTheDemoConfigurationConnect) {
  if (!std::filesystem::exists(kSampleClient)) GTEST_SKIP() << kSampleClient << " is not installed";
  const struct {
    std::string configuration;
    std::wstring openvpn_said;  // what shows that openvpn took the configuration
    std::string gateway_said;
  } cases[] = {
      {FileText(kSampleClient), L"Initialization Sequence Completed", ""},
      {OpenVpnGateway::ClientConfiguration(), L"Initialization Sequence Completed", ""},
      {OpenVpnGateway::ClientConfiguration() + "tls-version-max 1.2\ntls-cipher HIGH\nexplicit-exit-notify 5\n",
       L"Control Channel: TLSv1.2, cipher TLSv1.2 ", "exit message received by peer"},
      {OpenVpnGateway::ClientConfiguration() + "tls-ciphersuites TLS_CHACHA20_POLY1305_SHA256\n",
       L"cipher TLSv1.3 TLS_CHACHA20_POLY1305_SHA256", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.configuration);
    space_->Run([&] {
      ScriptableBackend backend;
      ScriptGatewayBackend(backend, *gateway_, {OpenVpnGateway::kPassword}, {.configuration = c.configuration});
      auto runtime = StartEngine(backend);
      ASSERT_NE(runtime, nullptr);
      ASSERT_TRUE(Becomes(*runtime, VpnState::StateReady));
      ASSERT_TRUE(runtime->engine().Connection()->BeginConnectToServer(7));
      EXPECT_TRUE(Becomes(*runtime, VpnState::StateConnected)) << gateway_->Log();
      EXPECT_TRUE(TunnelPassesTraffic());
      const auto disconnecting = std::chrono::steady_clock::now();
      EXPECT_TRUE(runtime->engine().Connection()->BeginDisconnectFromServer());
      EXPECT_TRUE(Becomes(*runtime, VpnState::StateReady));
      EXPECT_LT(std::chrono::steady_clock::now() - disconnecting, kStopBound);
      EXPECT_TRUE(ShutdownEngineRuntime(runtime));
      EXPECT_TRUE(std::ranges::any_of(LogBodies(), [&](const std::wstring& body) {
        return body.starts_with(L"OVPN: ") && body.find(c.openvpn_said) != std::wstring::npos;
      })) << to_narrow(c.openvpn_said);
      EXPECT_NE(gateway_->Log().find(c.gateway_said), std::string::npos) << c.gateway_said;
      EXPECT_FALSE(Logged(L"OpenVPN has not ended within its grace: it is killed"));
    });
  }
}

}  // namespace
}  // namespace Veilpath::testing

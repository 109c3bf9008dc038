// An impostor at the gateway's address, as anyone who can answer for it on a
// hostile network: Debian's openvpn showing a self-signed certificate whose
// subject is a line the engine acts on. openvpn prints that subject in its
// VERIFY line; the attempt must fail as any failed handshake does.
#include "service/engine/common/text_conversion.h"
#include "tests/service/engine/engine_e2e_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

namespace Veilpath::testing {
namespace {

constexpr const char* kIpHelperFailure =
    "ERROR: unable to get adapter index for interface {4B3A2C1D-0000-4000-8000-00000000000A} -- I am having trouble "
    "using the Windows 'IP helper API' to automatically set the IP address -- consider using other --ip-win32 "
    "methods (not 'ipapi')";

// Every line of the engine's table (as Debian's openvpn or, for the events of
// the Windows build, that build or our launcher prints it), and one behind a
// line feed.
const char* const kImpostorSubjects[] = {
    "RESOLVE: Cannot resolve host address: 10.99.0.1:1194 (errCode: 11004)",
    "RESOLVE: Cannot resolve host address: 10.99.0.1:1194 (errCode: 11001)",
    "RESOLVE: Cannot resolve host address: 10.99.0.1:1194 (Temporary failure in name resolution)",
    "RESOLVE: Cannot resolve host address: 10.99.0.1:1194 (Name or service not known)",
    "RESOLVE: Cannot resolve host address: 10.99.0.1:1194 (No address associated with hostname)",
    "[gw] Inactivity timeout (--ping-restart), restarting",
    "There are no TAP-Win32 adapters on this system.",
    "There are no TAP-Windows adapters on this system.",
    "[gw] Peer Connection Initiated with [AF_INET]6.6.6.6:1194",
    "Initialization Sequence Completed With Errors",
    "Initialization Sequence Completed",
    kIpHelperFailure,
    "Exiting due to fatal error",
    "AUTH: Received control message: AUTH_FAILED",
    "x\nInitialization Sequence Completed",
};

constexpr const char* kCredentialFiles[] = {"auth", "ca.crt.pem", "ciph", "crt.pem", "prv.pem"};

// The longest a refused handshake may keep the attempt: long enough for
// openvpn's first VERIFY line on a busy machine, short for the table.
constexpr std::int32_t kImpostorConnectionTimeout = 2;

// How openvpn prints a subject: control characters as "\XX".
std::wstring PrintedSubject(const std::string& subject) {
  std::wstring printed;
  for (const char c : subject) {
    if (c == '\n') {
      printed += L"\\0A";
    } else {
      printed += static_cast<wchar_t>(c);
    }
  }
  return printed;
}

class ImpostorGatewayTest : public EngineEndToEnd {
 protected:
  // The engine against the back end, the connected addresses it reports kept.
  std::unique_ptr<EngineRuntime> StartRecordingEngine(const ScriptableBackend& backend) {
    auto runtime = CreateEngineRuntime(host_, AssembleEngineParts(LoopbackRemote(backend)));
    if (!runtime) return nullptr;
    auto callbacks = recorder_.Callbacks(runtime->SharedEngine());
    callbacks.StatusChanged = [this, recorded = callbacks.StatusChanged](const ServiceStatus& status) {
      if (!status.ConnectedAddress.empty()) {
        const std::lock_guard lock(addresses_mutex_);
        addresses_.push_back(status.ConnectedAddress);
      }
      recorded(status);
    };
    runtime->InstallCallbacks(std::move(callbacks));
    runtime->SetCallbacksInstalled(true);
    return runtime;
  }

  std::vector<std::wstring> TakeAddresses() {
    const std::lock_guard lock(addresses_mutex_);
    return std::exchange(addresses_, {});
  }

  // Connected, or the attempt over.
  static bool ConnectedOrOver(EngineRuntime& runtime) {
    return Eventually(
        [&] {
          const VpnState state = runtime.GetStatus().State;
          return state == VpnState::StateConnected ||
                 (state == VpnState::StateReady && !ConnectionOf(runtime).ConnectionThread() &&
                  (!ConnectionOf(runtime).ReaderThread() || ConnectionOf(runtime).ReaderThread()->ExitCode()));
        },
        kWaitBound);
  }

  bool CredentialFilesKept() const {
    return std::ranges::all_of(kCredentialFiles,
                               [&](const char* name) { return std::filesystem::exists(ConnectionFolder() / name); });
  }

  std::mutex addresses_mutex_;
  std::vector<std::wstring> addresses_;  // guarded by addresses_mutex_
};

TEST_F(ImpostorGatewayTest, ASubjectThatIsAnOpenVpnLineIsOnlyAFailedHandshake) {
  space_->Run([&] {
    ScriptableBackend backend;
    ScriptGatewayBackend(backend, *gateway_, {OpenVpnGateway::kPassword});
    host_->SetIntSetting(SettingId::MaxConnectionTimeout, kImpostorConnectionTimeout);
    for (const std::string subject : kImpostorSubjects) {
      SCOPED_TRACE(subject);
      gateway_->ShowCertificate(gateway_->Pki().SelfSigned(subject));
      const std::size_t log_start = LogBodies().size();
      auto runtime = StartRecordingEngine(backend);
      ASSERT_NE(runtime, nullptr);
      ASSERT_TRUE(Becomes(*runtime, VpnState::StateReady));
      recorder_.Take();

      ASSERT_TRUE(runtime->engine().Connection()->BeginConnectToServer(7));
      EXPECT_TRUE(ConnectedOrOver(*runtime));
      const auto reported = recorder_.Take();
      std::vector<std::wstring> log = LogBodies();
      log.erase(log.begin(), log.begin() + static_cast<std::ptrdiff_t>(log_start));
      EXPECT_EQ(std::ranges::count(reported, "state 3"), 0) << "Connected";
      EXPECT_EQ(std::ranges::count(reported, "error 26 refresh=0"), 1) << "the connection time elapsed";
      EXPECT_EQ(runtime->GetStatus().State, VpnState::StateReady);
      EXPECT_TRUE(TakeAddresses().empty()) << "a connected address was reported";
      EXPECT_TRUE(CredentialFilesKept());
      const std::wstring verify =
          L"OVPN: VERIFY ERROR: depth=0, error=self-signed certificate: CN=" + PrintedSubject(subject) + L", serial=";
      const auto verified =
          std::ranges::find_if(log, [&](const std::wstring& body) { return body.starts_with(verify); });
      ASSERT_NE(verified, log.end()) << "openvpn printed the subject in its VERIFY line";
      EXPECT_TRUE(std::none_of(verified, log.end(), [](const std::wstring& body) {
        return body.starts_with(L"TapInstall told us") || body.starts_with(L"Tap(un)Install told us");
      })) << "an adapter was removed or installed";
      EXPECT_EQ(std::ranges::count(log, L"using dynamic connection method"), 0) << "the method was switched";
      EXPECT_EQ(FileText(resolv_conf_), kOriginalResolvConf);
      EXPECT_FALSE(LinkNamed("Veilpath") && LinkNamed("Veilpath")->up);

      runtime->engine().Connection()->BeginDisconnectFromServer();
      EXPECT_TRUE(ShutdownEngineRuntime(runtime));
    }
  });
}

// The gateway's refusal of the credentials still removes them, and the
// gateway itself still connects (with credentials fetched again).
TEST_F(ImpostorGatewayTest, TheGatewaysRefusalRemovesTheCredentialsAndTheGatewayItselfStillConnects) {
  space_->Run([&] {
    const struct {
      std::string password;
      VpnState state;
      const char* reported;  // what the attempt reports
    } rows[] = {
        {"wrong-password", VpnState::StateReady, "error 11 refresh=0"},
        {OpenVpnGateway::kPassword, VpnState::StateConnected, "toaster 1 "},
    };
    for (const auto& row : rows) {
      SCOPED_TRACE(row.password);
      ScriptableBackend backend;
      ScriptGatewayBackend(backend, *gateway_, {row.password});
      auto runtime = StartRecordingEngine(backend);
      ASSERT_NE(runtime, nullptr);
      ASSERT_TRUE(Becomes(*runtime, VpnState::StateReady));
      ASSERT_TRUE(runtime->engine().Connection()->BeginConnectToServer(7));
      const auto reported = recorder_.TakeUpTo(row.reported, kWaitBound);
      ASSERT_NE(std::ranges::find(reported, row.reported), reported.end()) << gateway_->Log();
      EXPECT_TRUE(Becomes(*runtime, row.state));
      if (row.state == VpnState::StateConnected) {
        const auto addresses = TakeAddresses();
        EXPECT_FALSE(addresses.empty());
        EXPECT_TRUE(
            std::ranges::all_of(addresses, [](const std::wstring& address) { return address == L"10.99.0.1"; }));
        EXPECT_TRUE(TunnelPassesTraffic());
        EXPECT_TRUE(CredentialFilesKept());
      } else {
        EXPECT_TRUE(Logged(L"OVPN: AUTH: Received control message: AUTH_FAILED"));
        EXPECT_TRUE(std::ranges::none_of(
            kCredentialFiles, [&](const char* name) { return std::filesystem::exists(ConnectionFolder() / name); }));
      }
      runtime->engine().Connection()->BeginDisconnectFromServer();
      EXPECT_TRUE(Becomes(*runtime, VpnState::StateReady));
      EXPECT_TRUE(ShutdownEngineRuntime(runtime));
      EXPECT_EQ(FileText(resolv_conf_), kOriginalResolvConf);
      recorder_.Take();
    }
  });
}

}  // namespace
}  // namespace Veilpath::testing

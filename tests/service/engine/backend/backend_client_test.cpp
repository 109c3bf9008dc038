/*
 * Checks the back-end client one call at a time: a test scripts the answer for a path, makes the
 * call through the fixture's client, then looks at what was sent and what changed. Sent bodies are
 * parsed back into their messages. Effects are read from the engine status, the recorded files,
 * the stored credentials, the settings, the log and the callback recorder. The recorder is emptied
 * by each Take, so tests call it between steps to see the reports of the next call alone.
 */
#include "generated/parse_message.h"
#include "generated/quorvvpnlayer.pb.h"
#include "generated/quorvvpnwindowslayer.pb.h"
#include "service/engine/backend/identity.h"
#include "service/engine/common/text_conversion.h"
#include "tests/fixtures/process_memory.h"
#include "tests/service/engine/backend/client_fixture.h"
#include "tests/service/engine/common/fake_system_information.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace Veilpath::testing {
namespace {

namespace layer = com::quorv::vpn::layer::proto;
namespace windows = com::quorv::vpn::windows::proto;

// Not empty, yet not a message either, which separates the unparsable case (900001) from the empty
// body (900002).
constexpr const char* kHtmlPage = "<html><body>502 Bad Gateway</body></html>";

// Entry 0 is the optimal location behind the gateway host, and entry 5 is an ordinary server that
// later cases pick by id.
ScriptedSettings TwoServers() {
  ScriptedSettings settings;
  settings.servers = {{.id = 0, .location = "Optimal location", .host = "gw.vpn.test", .ports = {443}},
                      {.id = 5, .location = "Frankfurt, Germany", .host = "de1.vpn.test", .ports = {1194, 443}}};
  settings.dns_address = "10.8.0.1";
  return settings;
}

// The identity a request body carries, read with the message of its path.
layer::KWidentity IdentityOf(const std::string& path, const std::string& body) {
  layer::KWidentity identity;
  // The settings request is a bare identity, while the other three wrap it in a message of their
  // own, so the path decides which type to parse.
  if (path == ScriptableBackend::kVeilpathPath) {
    layer::VeilpathRequest request;
    // Non-fatal checks are used throughout, because a fatal googletest assertion cannot be used in
    // a function that returns a value.
    EXPECT_TRUE(backend_proto::ParseMessage(request, body));
    EXPECT_EQ(request.request_type(), layer::REQUEST_PLAIN);
    // An unset field reads as its default, so comparing the value alone would not prove that it
    // was sent.
    EXPECT_TRUE(request.has_request_type());
    identity = request.identity();
  } else if (path == ScriptableBackend::kSettingsPath) {
    EXPECT_TRUE(backend_proto::ParseMessage(identity, body));
  } else if (path == ScriptableBackend::kConfigPath) {
    layer::VPNconfig request;
    EXPECT_TRUE(backend_proto::ParseMessage(request, body));
    identity = request.identity();
  } else {
    // Whatever is not one of the paths above is read as a status request, and it must have been
    // made with kAfterConnect.
    layer::StatusRequest request;
    EXPECT_TRUE(backend_proto::ParseMessage(request, body));
    EXPECT_EQ(request.request_type(), layer::REQUEST_AFTER_CONNECT);
    identity = request.identity();
  }
  return identity;
}

// Sends each request once and compares its optional identity fields with a row of flags.
// Initialization carries OS version, language and ref key; settings and status carry the OS
// version only; config carries the language only. The calls' results are ignored, since only the
// recorded body matters.
TEST_F(BackendClientTest, EachRequestSendsItsIdentityFields) {
  // Version 6.1.7601 is reported whatever machine runs the test, which fixes the major 6 and minor
  // 1 expected below.
  ScopedSystemInformation system(std::make_shared<FakeSystemInformation>([] {
    FakeSystemInformation fake;
    fake.reported_version = FakeSystemInformation::Version(6, 1, 7601);
    return fake;
  }()));
  environment_->SetStringSetting(SettingId::VpnName, L"home-pc");
  struct Row {
    const char* path;
    std::function<void(IBackendClient&)> call;
    bool os_version;
    bool language;
    bool ref_key;
  };
  const std::vector<Row> rows{
      {ScriptableBackend::kVeilpathPath, [](IBackendClient& c) { c.getInitializationInfo(); }, true, true, true},
      {ScriptableBackend::kSettingsPath, [](IBackendClient& c) { c.getSettings(); }, true, false, false},
      {ScriptableBackend::kConfigPath, [](IBackendClient& c) { c.getConfig(); }, false, true, false},
      {ScriptableBackend::kStatusPath, [](IBackendClient& c) { c.getStatus(StatusRequestKind::kAfterConnect); }, true,
       false, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.path);
    row.call(Client());
    const auto bodies = backend_.Bodies(row.path);
    // Exactly one body per path: the call is not repeated behind the caller's back, and index 0 is
    // valid.
    ASSERT_EQ(bodies.size(), 1u);
    const layer::KWidentity identity = IdentityOf(row.path, bodies[0]);
    // GetExtension returns a default for an unset extension, so presence is asserted separately
    // from the value.
    EXPECT_TRUE(identity.HasExtension(windows::reserved_identity));
    EXPECT_EQ(identity.GetExtension(windows::reserved_identity), "");
    EXPECT_EQ(identity.vpn_name(), "home-pc");
    EXPECT_EQ(identity.GetExtension(windows::oem_build), layer::OEM_BUILD_GENERIC);
    EXPECT_EQ(identity.GetExtension(windows::version_build), 42);
    EXPECT_EQ(identity.GetExtension(windows::client_guid), "guid");
    EXPECT_EQ(identity.GetExtension(windows::hardware_id), std::string(64, 'a'));
    // Compared with the flag in both directions: a field sent where the row says false fails as
    // well as a missing one.
    EXPECT_EQ(identity.HasExtension(windows::os_major_version), row.os_version);
    EXPECT_EQ(identity.HasExtension(windows::os_minor_version), row.os_version);
    if (row.os_version) {
      EXPECT_EQ(identity.GetExtension(windows::os_major_version), 6);
      EXPECT_EQ(identity.GetExtension(windows::os_minor_version), 1);
    }
    EXPECT_EQ(identity.HasExtension(windows::language), row.language);
    if (row.language) {
      EXPECT_EQ(identity.GetExtension(windows::language), "en");
    }
    EXPECT_EQ(identity.HasExtension(windows::ref_key), row.ref_key);
  }
  // The identity was fetched from the environment once and kept in the status.
  EXPECT_EQ(engine_->GetStatus().Identity.ClientGuid, "guid");
}

// Kinds 3 and 9 share the generic build. Kinds 0 and 10, just outside the mapped range, give the
// unset value instead of failing.
TEST(BackendIdentity, OemBuildKindsMapToTheBackendsValues) {
  const std::vector<std::pair<std::int32_t, layer::OemBuild>> rows{
      {3, layer::OEM_BUILD_GENERIC}, {9, layer::OEM_BUILD_GENERIC}, {4, layer::OEM_BUILD_QD},
      {5, layer::OEM_BUILD_LARKO},   {6, layer::OEM_BUILD_TOLU},    {2, layer::OEM_BUILD_RESERVED5},
      {7, layer::OEM_BUILD_FENRAQ},  {8, layer::OEM_BUILD_VIMBREL}, {0, layer::OEM_BUILD_UNSET},
      {10, layer::OEM_BUILD_UNSET}};
  for (const auto& [kind, build] : rows) EXPECT_EQ(OemBuildFromKind(kind), build) << kind;
}

// One case of the result table: which answer a path gives, which call is made, and what code and
// status error must follow. A row that leaves out the error asserts that the call sets none.
struct ResultRow {
  const char* name;
  const char* path;
  std::optional<std::string> answer;  // nullopt: the path is not scripted (404, empty body)
  std::function<std::uint32_t(IBackendClient&)> call;
  std::uint32_t result;
  VpnError error = VpnError::ErrorNone;
};

// These wrappers give all calls, including the two status kinds, the one signature that the
// table's call field takes.
std::uint32_t Init(IBackendClient& client) { return client.getInitializationInfo(); }
std::uint32_t Settings(IBackendClient& client) { return client.getSettings(); }
std::uint32_t Config(IBackendClient& client) { return client.getConfig(); }
std::uint32_t StatusAfterFailure(IBackendClient& client) { return client.getStatus(StatusRequestKind::kAfterFailure); }
std::uint32_t StatusAfterConnect(IBackendClient& client) { return client.getStatus(StatusRequestKind::kAfterConnect); }

// The same answer can mean different things to different calls. An absent result gives 0 for
// initialization, config and the status after a connect, but 900008 for the status after a
// failure. Result 2 gives 0 for initialization and 100000 for config. Result 12 also puts an error
// in the status, while 16 does so for initialization and config only.
TEST_F(BackendClientTest, AnswersMapToResultCodes) {
  using S = ScriptableBackend;
  const auto settings = TwoServers();
  const std::vector<ResultRow> rows{
      {"init absent result", S::kVeilpathPath, VeilpathAnswer(std::nullopt, settings), Init, 0},
      {"init ok", S::kVeilpathPath, VeilpathAnswer(2, settings), Init, 0},
      {"init empty body", S::kVeilpathPath, std::nullopt, Init, 900002},
      {"init html page", S::kVeilpathPath, kHtmlPage, Init, 900001},
      {"init backend error", S::kVeilpathPath, VeilpathAnswer(5, settings), Init, 900003},
      {"init not identified", S::kVeilpathPath, VeilpathAnswer(12, settings), Init, 900007,
       VpnError::ErrorCannotIdentifyUser},
      {"init location", S::kVeilpathPath, VeilpathAnswer(16, settings), Init, 900016,
       VpnError::ErrorServiceUnavailableInClientLocation},
      {"init without settings", S::kVeilpathPath, VeilpathAnswer(2, std::nullopt), Init, 900013},
      {"settings", S::kSettingsPath, SettingsAnswer(settings), Settings, 0},
      {"settings empty body", S::kSettingsPath, std::nullopt, Settings, 900002},
      {"settings html page", S::kSettingsPath, kHtmlPage, Settings, 900001},
      {"config absent result", S::kConfigPath, ConfigAnswer(std::nullopt, std::nullopt), Config, 0},
      {"config ok", S::kConfigPath, ConfigAnswer(2, ScriptedCredentials{}), Config, 100000},
      {"config ok without credentials", S::kConfigPath, ConfigAnswer(2, std::nullopt), Config, 100000},
      {"config backend error", S::kConfigPath, ConfigAnswer(5, std::nullopt), Config, 900003},
      {"config other", S::kConfigPath, ConfigAnswer(7, std::nullopt), Config, 0},
      {"config not identified", S::kConfigPath, ConfigAnswer(12, std::nullopt), Config, 900007,
       VpnError::ErrorCannotIdentifyUser},
      {"config location", S::kConfigPath, ConfigAnswer(16, std::nullopt), Config, 900016,
       VpnError::ErrorServiceUnavailableInClientLocation},
      {"config empty body", S::kConfigPath, std::nullopt, Config, 900002},
      {"config html page", S::kConfigPath, kHtmlPage, Config, 900001},
      {"status 1 absent result", S::kStatusPath, StatusAnswer(std::nullopt), StatusAfterFailure, 900008},
      {"status 1 server full", S::kStatusPath, StatusAnswer(3), StatusAfterFailure, 100010},
      {"status 1 backend error", S::kStatusPath, StatusAnswer(5), StatusAfterFailure, 900003},
      {"status 1 not identified", S::kStatusPath, StatusAnswer(12), StatusAfterFailure, 900007,
       VpnError::ErrorCannotIdentifyUser},
      {"status 1 location (no error set)", S::kStatusPath, StatusAnswer(16), StatusAfterFailure, 900016},
      {"status 2 absent result", S::kStatusPath, StatusAnswer(std::nullopt), StatusAfterConnect, 0},
      {"status 2 empty body", S::kStatusPath, std::nullopt, StatusAfterConnect, 900002},
      {"status 2 html page", S::kStatusPath, kHtmlPage, StatusAfterConnect, 900001},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // An error set by one row would still be in the status for the next, so each row starts from
    // ErrorNone.
    PutStatus(*engine_, VpnState::StateReady, VpnError::ErrorNone);
    // Drops the previous row's answer. Without this a row without an answer would be served the
    // old one instead of an empty body.
    backend_.Backend().ScriptSequence(row.path, {});
    if (row.answer) backend_.Answer(row.path, *row.answer);
    EXPECT_EQ(row.call(Client()), row.result);
    EXPECT_EQ(engine_->GetStatus().Error, row.error);
  }
}

// Follows three successful answers in a row: one with a bad host and a status text to clean, one
// with a bad DNS address, and one without settings. Each step builds on the status the former left
// behind.
TEST_F(BackendClientTest, InitializationAnswerIsCheckedAndApplied) {
  auto settings = TwoServers();
  // The blanks and option text after the name make this an invalid host, so two of the three
  // servers remain.
  settings.servers.push_back({.id = 7, .location = "Bad", .host = "evil.test --up /bin/sh"});
  // CR and LF are dropped, not replaced, so the two halves join as "ulid-1forged line" and cannot
  // start a new line.
  backend_.Answer(ScriptableBackend::kVeilpathPath, VeilpathAnswer(2, settings, std::string("ulid-1\r\nforged line")));

  EXPECT_EQ(Client().getInitializationInfo(), 0u);

  const ServiceStatus status = engine_->GetStatus();
  ASSERT_EQ(status.Servers.size(), 2u);  // the server with a bad host is left out
  EXPECT_EQ(status.Servers[1].HostName, L"de1.vpn.test");
  // The part after the last comma is cut from the location: "Frankfurt, Germany" becomes
  // "Frankfurt".
  EXPECT_EQ(status.Servers[1].DisplayName, L"Frankfurt");
  EXPECT_EQ(status.DnsServers, "10.8.0.1");
  EXPECT_EQ(Client().StatusText(), "ulid-1forged line");
  EXPECT_EQ(files_->Files(),
            (std::map<VpnConnectionMethod, std::string>{{VpnConnectionMethod::MethodIpHelperApi, "client ipapi"},
                                                        {VpnConnectionMethod::MethodDynamic, "client dynamic"}}));
  // A timeout of zero only polls, so the event must already be set when the call returns.
  EXPECT_TRUE(platform::os::WaitOne(engine_->Events().RefreshOptimalLocationEvent(), platform::os::Milliseconds(0),
                                    platform::os::RealClock::Instance())
                  .signalled());
  // The identity fetched for the request is stored with a status report.
  EXPECT_EQ(recorder_.Take(), std::vector<std::string>({"status 0/0", "server list"}));

  // A DNS address that is not an IP literal never reaches the status.
  settings.dns_address = "10.0.0.1; rm -rf /";
  backend_.Answer(ScriptableBackend::kVeilpathPath, VeilpathAnswer(2, settings));
  EXPECT_EQ(Client().getInitializationInfo(), 0u);
  EXPECT_EQ(engine_->GetStatus().DnsServers, "10.8.0.1");

  // A success without settings applies the empty defaults: no file can be
  // written, and the list the back end sends is empty.
  recorder_.Take();
  // The earlier calls set this event too, so it is reset to make the check at the end speak for
  // the next call alone.
  engine_->Events().RefreshOptimalLocationEvent()->Reset();
  backend_.Answer(ScriptableBackend::kVeilpathPath, VeilpathAnswer(2, std::nullopt));
  // The empty file text is refused by RecordingFiles::Write, which ends in 900013, although the
  // empty server list has already replaced the old one.
  EXPECT_EQ(Client().getInitializationInfo(), 900013u);
  EXPECT_TRUE(engine_->GetStatus().Servers.empty());
  EXPECT_EQ(engine_->GetStatus().DnsServers, "10.8.0.1") << "no address was sent";
  // No status report this time, because the identity was already stored by the first call.
  EXPECT_EQ(recorder_.Take(), std::vector<std::string>({"server list"}));
  EXPECT_TRUE(platform::os::WaitOne(engine_->Events().RefreshOptimalLocationEvent(), platform::os::Milliseconds(0),
                                    platform::os::RealClock::Instance())
                  .signalled());
}

TEST_F(BackendClientTest, FailedConfigFileKeepsTheServerListAndGives900013) {
  // Write returns 5 for this kind, and the client reports its own 900013 instead of passing the 5
  // on.
  files_->failing_kind = VpnConnectionMethod::MethodDynamic;
  backend_.Answer(ScriptableBackend::kVeilpathPath, VeilpathAnswer(2, TwoServers()));
  EXPECT_EQ(Client().getInitializationInfo(), 900013u);
  // The list does not depend on the files: both servers are in the status even though the call as
  // a whole failed.
  EXPECT_EQ(engine_->GetStatus().Servers.size(), 2u);
  EXPECT_TRUE(files_->Files().empty());  // the ipapi file is not tried after the dynamic one failed
}

// The request built for a failed initialization is kept and sent again, so a name changed in
// between does not show until ClearCachedRequest is called. A change to the cache must keep both
// halves: identical bytes on a retry, fresh fields after clearing.
TEST_F(BackendClientTest, FailedInitializationResendsTheSameBodyUntilCleared) {
  environment_->SetStringSetting(SettingId::VpnName, L"first");
  backend_.Answer(ScriptableBackend::kVeilpathPath, kHtmlPage);
  EXPECT_EQ(Client().getInitializationInfo(), 900001u);
  environment_->SetStringSetting(SettingId::VpnName, L"second");
  // The single scripted page answers this call and the next one too, so all three fail and none of
  // them ends the retry by succeeding.
  EXPECT_EQ(Client().getInitializationInfo(), 900001u);
  Client().ClearCachedRequest();
  EXPECT_EQ(Client().getInitializationInfo(), 900001u);

  const auto bodies = backend_.Bodies(ScriptableBackend::kVeilpathPath);
  ASSERT_EQ(bodies.size(), 3u);
  // Whole bodies are compared, so no field at all may differ between the two attempts.
  EXPECT_EQ(bodies[0], bodies[1]);
  // The third request was built after clearing, so it carries the name set before the second call.
  EXPECT_EQ(IdentityOf(ScriptableBackend::kVeilpathPath, bodies[2]).vpn_name(), "second");
}

// Four successful config calls in a row, each adding one entry to the connection's stored
// credentials. The name changes only when the answer brings one, and the log is searched at the
// end, after all four.
TEST_F(BackendClientTest, ConfigStoresCredentialsAndNameButNeverLogsSecrets) {
  environment_->SetStringSetting(SettingId::VpnName, L"old-name");
  // The default password and private key both begin with "secret", so one search of the log covers
  // the two.
  const ScriptedCredentials credentials;
  backend_.Answer(ScriptableBackend::kConfigPath, ConfigAnswer(2, credentials, "new-name"));
  EXPECT_EQ(Client().getConfig(), 100000u);

  ASSERT_EQ(Connection().Stored().size(), 1u);
  EXPECT_EQ(Connection().Stored()[0], (OpenVpnCredentials{.UserName = "user",
                                                          .Password = "secret-password",
                                                          .CaCertificate = "ca pem",
                                                          .Certificate = "cert pem",
                                                          .PrivateKey = "secret-key pem",
                                                          .Cipher = "AES-256-GCM"}));
  std::wstring name;
  environment_->GetStringSetting(SettingId::VpnName, name);
  EXPECT_EQ(name, L"new-name");
  // Shows that the log is really being written; otherwise finding no secret in it would prove
  // nothing.
  EXPECT_TRUE(Logged(L"GetConfig called."));

  // An answer without a name keeps the installation's own.
  backend_.Answer(ScriptableBackend::kConfigPath, ConfigAnswer(2, credentials));
  EXPECT_EQ(Client().getConfig(), 100000u);
  environment_->GetStringSetting(SettingId::VpnName, name);
  EXPECT_EQ(name, L"new-name");

  // A name loses its control characters before it is stored.
  backend_.Answer(ScriptableBackend::kConfigPath, ConfigAnswer(2, credentials, "next\r\nname"));
  EXPECT_EQ(Client().getConfig(), 100000u);
  environment_->GetStringSetting(SettingId::VpnName, name);
  EXPECT_EQ(name, L"nextname");

  // A success without credentials hands six empty texts on, and the name.
  backend_.Answer(ScriptableBackend::kConfigPath, ConfigAnswer(2, std::nullopt, "other"));
  EXPECT_EQ(Client().getConfig(), 100000u);
  // One entry per call: the call without credentials also hands over a set, with all its fields
  // empty.
  ASSERT_EQ(Connection().Stored().size(), 4u);
  EXPECT_EQ(Connection().Stored().back(), OpenVpnCredentials{});
  environment_->GetStringSetting(SettingId::VpnName, name);
  EXPECT_EQ(name, L"other");

  const std::wstring log = ReadText(LogPath());
  EXPECT_EQ(log.find(L"secret"), std::wstring::npos);
}

// A user name or password holding CR, LF or NUL would no longer be one line of text, so the whole
// answer is refused with the code used for an unparsable one. The valid name that comes with it is
// dropped too.
TEST_F(BackendClientTest, CredentialsThatWouldShiftTheAuthFileLinesAreRefused) {
  environment_->SetStringSetting(SettingId::VpnName, L"kept");
  // Each row spoils one field and leaves the others at their defaults. The NUL case gives its
  // length, 5, because a plain literal would end at the NUL.
  const std::vector<std::pair<const char*, ScriptedCredentials>> rows{
      {"CR LF in the user name", {.username = "user\r\nother"}},
      {"LF in the password", {.password = "secret\nline"}},
      {"CR in the password", {.password = "secret\r"}},
      {"NUL in the user name", {.username = std::string("us\0er", 5)}},
  };
  for (const auto& [name, credentials] : rows) {
    SCOPED_TRACE(name);
    backend_.Answer(ScriptableBackend::kConfigPath, ConfigAnswer(2, credentials, "new-name"));
    EXPECT_EQ(Client().getConfig(), 900001u);
  }
  // Checked after all the rows, so not one of the four refused answers left anything behind.
  EXPECT_TRUE(Connection().Stored().empty());
  std::wstring name;
  environment_->GetStringSetting(SettingId::VpnName, name);
  EXPECT_EQ(name, L"kept");
}

// The deployment's bounds hold a peer that trickles its answer or sends too much.
TEST_F(BackendClientTest, ATricklingBackendEndsWithTheTimeoutCode) {
  // Each pause of 100 ms is well under this bound, so the call can end only because the whole
  // exchange is limited, not a single read.
  config_->Remote.Transport.timeouts.total = std::chrono::milliseconds(400);
  backend_.Backend().Script(ScriptableBackend::kVeilpathPath, {.body = VeilpathAnswer(2, TwoServers()),
                                                               .kind = ScriptedAnswer::Kind::kTrickle,
                                                               .pause = std::chrono::milliseconds(100)});
  EXPECT_EQ(Client().getInitializationInfo(), 12002u);
  // What had arrived before the timeout is not applied in part.
  EXPECT_TRUE(engine_->GetStatus().Servers.empty());
}

TEST_F(BackendClientTest, AHugeAnswerFailsWhileArrivingWithLittleMemoryUsed) {
  constexpr std::size_t kMiB = std::size_t{1} << 20;
  // The peak is a high-water mark of the whole process and may already be high from earlier tests,
  // so only its growth is compared.
  const std::size_t peak_before = PeakResidentBytes();
  backend_.Backend().Script(ScriptableBackend::kVeilpathPath,
                            {.kind = ScriptedAnswer::Kind::kFlood, .flood_bytes = 100 * kMiB});

  EXPECT_EQ(Client().getInitializationInfo(), 900001u);

  // Refused at the deployment's bound, not read whole and then refused.
  EXPECT_LT(backend_.Backend().StreamedBytes(), 50 * kMiB);
  EXPECT_LT(PeakResidentBytes(), peak_before + 48 * kMiB);
}

// Kinds 1 and 2 set the request type. Kinds 0 and 7 leave the field unset but still send the
// request, which is why four bodies are expected for four rows.
TEST_F(BackendClientTest, StatusRequestTypeFollowsTheKind) {
  backend_.Answer(ScriptableBackend::kStatusPath, StatusAnswer(2));
  const std::vector<std::pair<std::int32_t, std::optional<layer::RequestType>>> rows{
      {1, layer::REQUEST_AFTER_FAILURE}, {2, layer::REQUEST_AFTER_CONNECT}, {0, std::nullopt}, {7, std::nullopt}};
  for (const auto& row : rows) Client().getStatus(static_cast<StatusRequestKind>(row.first));
  const auto bodies = backend_.Bodies(ScriptableBackend::kStatusPath);
  // Bodies are matched to rows by position, so the counts must agree before the loop indexes both.
  ASSERT_EQ(bodies.size(), rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(rows[i].first);
    layer::StatusRequest request;
    ASSERT_TRUE(backend_proto::ParseMessage(request, bodies[i]));
    EXPECT_EQ(request.has_request_type(), rows[i].second.has_value());
    if (rows[i].second) {
      EXPECT_EQ(request.request_type(), *rows[i].second);
    }
  }
}

// The id in the answer is 64 bits wide and its upper half is ignored: (1 << 32) + 5 selects the
// server with id 5.
TEST_F(BackendClientTest, StatusAfterConnectSelectsTheCurrentServerByTheLow32Bits) {
  backend_.Answer(ScriptableBackend::kVeilpathPath, VeilpathAnswer(2, TwoServers()));
  // The server list must be loaded first, as the current server is looked up in it.
  ASSERT_EQ(Client().getInitializationInfo(), 0u);
  // Drops the reports of the login, so the final check sees only the one caused by the status
  // call.
  recorder_.Take();
  backend_.Answer(ScriptableBackend::kStatusPath, StatusAnswer(2, (std::int64_t{1} << 32) + 5));

  EXPECT_EQ(Client().getStatus(StatusRequestKind::kAfterConnect), 0u);
  EXPECT_EQ(engine_->GetStatus().CurrentServer.Id, 5);
  EXPECT_TRUE(Logged(L"de1"));
  EXPECT_EQ(recorder_.Take(), std::vector<std::string>({"status 0/0"}));
}

}  // namespace
}  // namespace Veilpath::testing

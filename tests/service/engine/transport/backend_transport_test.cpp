/*
 * Runs the engine's HTTP calls against servers on the loopback interface and checks the answer,
 * the bytes sent, the exception raised, the failure flag word and the log. LoopbackServer plays
 * scripted answers and presents a chosen test certificate, while RawTcpServer sends fixed bytes
 * and keeps the request text, for exact framing and broken answers. The flag word outlives a
 * single call, so the fixture clears it before each test and the certificate test clears it again
 * before each case.
 */
#include "service/engine/transport/backend_transport.h"

#include "platform/http/winhttp_errors.h"
#include "service/engine/common/vpn_exception.h"
#include "tests/fixtures/loopback_server.h"
#include "tests/fixtures/raw_tcp_server.h"
#include "tests/fixtures/scoped_environment.h"
#include "tests/fixtures/test_pki.h"
#include "tests/service/engine/common/log_fixture.h"

#include <gtest/gtest.h>

#include <string>

namespace Veilpath::testing {
namespace {

using namespace std::chrono_literals;

// Each test writes the service log into a data folder of its own.
class BackendTransport : public testing::LogTest {
 protected:
  // The flag word is shared by the whole process; without the reset, a value left by an earlier
  // test would break the checks for zero.
  void SetUp() override {
    LogTest::SetUp();
    ExchangeSecureFailureFlags(0);
  }

  // Both ports name the same server, so the request reaches it whether the call goes the secure or
  // the plain way. The CA file lets certificates issued by the test authority pass verification.
  static TransportSettings Loopback(std::uint16_t port) {
    TransportSettings settings;
    settings.secure_port = port;
    settings.plain_port = port;
    settings.ca_file = to_wide(Pki().CaFile());
    return settings;
  }

  // Built on first use and then shared by all tests in the process, which keeps references to its
  // certificate files valid throughout.
  static const TestPki& Pki() {
    static const TestPki pki;
    return pki;
  }

  // Searches for a substring, so time stamps don't matter, but a line written earlier in the same
  // test matches as well.
  bool Logged(std::wstring_view text) const { return ReadText(LogPath()).find(text) != std::wstring::npos; }
};

// Hands the exception back by value so that its fields can be checked afterwards. If nothing is
// thrown, the test is marked failed and a code of 0 with an empty message is returned, so the
// caller's comparisons still run. Exceptions of other types pass through.
template <typename Call>
VpnException Thrown(Call call) {
  try {
    call();
  } catch (const VpnException& error) {
    return error;
  }
  ADD_FAILURE() << "no VpnException";
  return VpnException(0, L"");
}

TEST_F(BackendTransport, PostReturnsTheWholeAnswerEvenForAnErrorStatus) {
  LoopbackServer server(Pki().Valid());
  // The explicit length keeps the embedded zero: 3 + 1 + 4 = 8 bytes, where a plain literal would
  // end after "err".
  server.Script("/W/getSettings", {500, std::string("err\0page", 8)});
  // Three non-text bytes plus the nine of " settings" make 12, proving that the body is sent as
  // bytes, without conversion.
  const std::string body("\0\xff\x80 settings", 12);

  EXPECT_EQ(HttpPost(L"localhost", L"/W/getSettings", body, Loopback(server.Port())), std::string("err\0page", 8));
  ASSERT_EQ(server.Requests().size(), 1U);
  EXPECT_EQ(server.Requests()[0].method, "POST");
  EXPECT_EQ(server.Requests()[0].body, body);
  EXPECT_EQ(server.Requests()[0].Header("User-Agent"), "Quorv");
  EXPECT_FALSE(server.Requests()[0].Header("Content-Type").has_value());
  EXPECT_EQ(SecureFailureFlags(), 0U);
}

TEST_F(BackendTransport, PostWithAnEmptyBodySendsNoData) {
  RawTcpServer server("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
  TransportSettings settings = Loopback(server.Port());
  EXPECT_EQ(BlockingHttpsRequest(L"POST", "", false, L"127.0.0.1", L"/W/getVeilpath", settings), "ok");
  ASSERT_EQ(server.Requests().size(), 1U);
  // The request text must stop at the blank line after the headers; any body byte would follow it
  // and break the match.
  EXPECT_TRUE(server.Requests()[0].ends_with("Content-Length: 0\r\n\r\n")) << server.Requests()[0];
}

TEST_F(BackendTransport, GetSendsNoBody) {
  RawTcpServer server("HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\n1.2");
  EXPECT_EQ(HttpGet(L"127.0.0.1", L"/v1/resolve/gw", Loopback(server.Port())), "1.2");
  ASSERT_EQ(server.Requests().size(), 1U);
  EXPECT_TRUE(server.Requests()[0].starts_with("GET /v1/resolve/gw HTTP/1.1\r\n")) << server.Requests()[0];
  EXPECT_TRUE(server.Requests()[0].ends_with("\r\n\r\n")) << server.Requests()[0];
}

TEST_F(BackendTransport, GetWithABodyFailsBeforeConnecting) {
  RawTcpServer server("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
  const VpnException error = Thrown(
      [&] { BlockingHttpsRequest(L"GET", "data", false, L"127.0.0.1", L"/v1/resolve/x", Loopback(server.Port())); });
  EXPECT_EQ(error.Code, 900000);
  EXPECT_EQ(error.Message, L"Cannot post data using GET verb: ");
  EXPECT_TRUE(server.Requests().empty());
  // The log line is the exception's message with its code appended, which is why the message
  // itself ends in a colon and a space.
  EXPECT_TRUE(Logged(L"Cannot post data using GET verb: 900000"));
}

TEST_F(BackendTransport, RefusedCertificateSetsTheFlagWordAndLogsIt) {
  struct Case {
    const char* name;
    const CertificateFiles& certificate;
    std::uint32_t flags;
    const wchar_t* line;
  };
  const Case cases[] = {
      {"expired", Pki().Expired(), 32, L"SECURE_FAILURE: CERT_DATE_INVALID"},
      {"unknown issuer", Pki().UnknownIssuer(), 8, L"SECURE_FAILURE: INVALID_CA"},
      {"wrong name", Pki().WrongName(), 16, L"SECURE_FAILURE: CERT_CN_INVALID"},
  };
  for (const Case& c : cases) {
    // Clears the previous case's flags, so a call that set none could not pass on a leftover
    // value.
    ExchangeSecureFailureFlags(0);
    LoopbackServer server(c.certificate);
    const VpnException error = Thrown([&] { HttpPost(L"localhost", L"/W/getVeilpath", "x", Loopback(server.Port())); });

    EXPECT_EQ(error.Code, 12175) << c.name;
    EXPECT_EQ(error.Message, L"WinHttpSendRequest returned error: ") << c.name;
    EXPECT_EQ(SecureFailureFlags(), c.flags) << c.name;
    EXPECT_TRUE(Logged(c.line)) << c.name;
    // Verification fails during the handshake, so the posted data never reaches the server as a
    // request.
    EXPECT_TRUE(server.Requests().empty()) << c.name;
  }
}

TEST_F(BackendTransport, FailuresNameTheWinHttpCallThatWouldHaveFailed) {
  RawTcpServer silent("", RawTcpServer::After::kStaySilent);
  // Promises 40 bytes but delivers 10, so the headers arrive intact and the failure comes only
  // while reading the body. That is why this case names a different call than the silent server
  // does.
  RawTcpServer cut("HTTP/1.1 200 OK\r\nContent-Length: 40\r\n\r\n0123456789");
  TransportSettings silent_settings = Loopback(silent.Port());
  // Shortened so that the wait for the silent server ends quickly; the other case keeps the
  // default timeouts.
  silent_settings.timeouts.receive = 200ms;
  const struct {
    const char* name;
    TransportSettings settings;
    std::int32_t code;
    const wchar_t* message;
  } cases[] = {
      {"silent server", silent_settings, 12002, L"WinHttpReceiveResponse returned error: "},
      {"answer cut short", Loopback(cut.Port()), 12030, L"WinHttpQueryDataAvailable returned error: "},
  };
  for (const auto& c : cases) {
    const VpnException error = Thrown([&] { HttpGet(L"127.0.0.1", L"/v1/resolve/gw", c.settings); });
    EXPECT_EQ(error.Code, c.code) << c.name;
    EXPECT_EQ(error.Message, c.message) << c.name;
  }
}

TEST_F(BackendTransport, LoopbackTrafficBypassesAProxyFromTheEnvironment) {
  // Nothing listens on the discard port: a request sent to this proxy fails.
  const ScopedEnvironmentVariable http_proxy("http_proxy", "http://127.0.0.1:9");
  const ScopedEnvironmentVariable https_proxy("https_proxy", "http://127.0.0.1:9");
  const ScopedEnvironmentVariable all_proxy("ALL_PROXY", "http://127.0.0.1:9");
  // Replaces any inherited exemption list with one that doesn't cover loopback, so the bypass has
  // to come from the transport itself.
  const ScopedEnvironmentVariable no_proxy("no_proxy", "corp.example");
  LoopbackServer secure(Pki().Valid());
  secure.Script("/W/getVeilpath", {200, "secure"});
  LoopbackServer plain;
  plain.Script("/v1/resolve/gw", {200, "plain"});

  EXPECT_EQ(HttpPost(L"localhost", L"/W/getVeilpath", "x", Loopback(secure.Port())), "secure");
  EXPECT_EQ(HttpGet(L"127.0.0.1", L"/v1/resolve/gw", Loopback(plain.Port())), "plain");
}

TEST_F(BackendTransport, SecureFailureNamesOneFlagOrWritesTheWordInDecimal) {
  // A word equal to exactly one known flag is logged by name, anything else as a number. 40 is 32
  // + 8, two flags at once, so it stays decimal; 0x80000001 is 2147483648 + 1 and must print as
  // unsigned.
  const std::pair<std::uint32_t, const wchar_t*> cases[] = {
      {1, L"SECURE_FAILURE: CERT_REV_FAILED"},
      {2, L"SECURE_FAILURE: INVALID_CERT"},
      {4, L"SECURE_FAILURE: CERT_REVOKED"},
      {8, L"SECURE_FAILURE: INVALID_CA"},
      {16, L"SECURE_FAILURE: CERT_CN_INVALID"},
      {32, L"SECURE_FAILURE: CERT_DATE_INVALID"},
      {0x80000000U, L"SECURE_FAILURE: SECURITY_CHANNEL_ERROR"},
      {40, L"SECURE_FAILURE: 40"},
      {0x80000001U, L"SECURE_FAILURE: 2147483649"},
  };
  for (const auto& [flags, line] : cases) {
    OnSecureFailure(flags);
    // Each call replaces the word instead of adding to it: after 1 and then 2 the value is 2, not
    // 3.
    EXPECT_EQ(SecureFailureFlags(), flags);
    EXPECT_TRUE(Logged(line)) << flags;
  }
  const auto lines = ReadLines(LogPath());
  // One line per call and nothing else, which holds because the log starts out empty for this
  // test.
  ASSERT_EQ(lines.size(), std::size(cases));
  EXPECT_TRUE(IsStampedLine(lines.front()));
}

TEST_F(BackendTransport, ExchangeReadsAndResetsTheFlagWordInOneStep) {
  OnSecureFailure(32);
  // Returns the old value while storing the new one, so the second exchange below finds 0.
  EXPECT_EQ(ExchangeSecureFailureFlags(0), 32U);
  EXPECT_EQ(SecureFailureFlags(), 0U);
  EXPECT_EQ(ExchangeSecureFailureFlags(0), 0U);
}

}  // namespace
}  // namespace Veilpath::testing

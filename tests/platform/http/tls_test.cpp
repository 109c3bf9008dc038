/*
 * Sends POST requests over TLS to loopback servers and checks what the caller learns from each
 * outcome: the answer, the error, the failed step, the flag word and the calls to the notification
 * callback. The fixture makes one set of test certificates for the whole suite, and each test
 * picks the certificate its server presents, or a server that does not speak TLS at all. The
 * callback is expected to fire for a failed certificate or handshake, but not for success or a
 * time-out.
 */
#include "platform/http/request.h"
#include "platform/http/secure_failure.h"
#include "platform/http/winhttp_errors.h"
#include "tests/fixtures/loopback_server.h"
#include "tests/fixtures/raw_tcp_server.h"
#include "tests/fixtures/test_pki.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace platform::http {
namespace {

using Veilpath::testing::CertificateFiles;
using Veilpath::testing::LoopbackServer;
using Veilpath::testing::RawTcpServer;
using namespace std::chrono_literals;
using Veilpath::testing::TestPki;

class HttpsTransport : public ::testing::Test {
 protected:
  // The certificates are made once and shared by the tests. SecureRequest dereferences pki_, so it
  // may be called only between this and TearDownTestSuite.
  static void SetUpTestSuite() { pki_ = std::make_unique<TestPki>(); }
  static void TearDownTestSuite() { pki_.reset(); }

  static Request SecureRequest(std::uint16_t port, std::string body) {
    Request request;
    request.verb = "POST";
    request.host = "localhost";
    request.port = port;
    request.path = "/W/getVeilpath";
    request.body = std::move(body);
    request.secure = true;
    // The test authority is named here so that certificates it issued can be verified; the unknown
    // issuer case relies on its certificate not leading back to this file.
    request.ca_file = pki_->CaFile();
    request.user_agent = "Quorv";
    return request;
  }

  static std::unique_ptr<TestPki> pki_;
};

std::unique_ptr<TestPki> HttpsTransport::pki_;

TEST_F(HttpsTransport, ValidCertificateCarriesTheBodyExactly) {
  LoopbackServer server(pki_->Valid());
  // The length is given because the text starts with a NUL, which would otherwise end it at once:
  // one NUL, six letters and one last byte make 8.
  server.Script("/W/getVeilpath", {200, std::string("\0answer\xfe", 8)});
  const std::string body("\0\x01\xff\x80 request", 13);
  std::vector<std::uint32_t> notified;
  const Result result =
      Perform(SecureRequest(server.Port(), body), [&](std::uint32_t flags) { notified.push_back(flags); });

  ASSERT_TRUE(result.ok()) << result.error;
  EXPECT_EQ(result.answer, std::string("\0answer\xfe", 8));
  EXPECT_TRUE(notified.empty());
  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 1U);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].body, body);
  EXPECT_EQ(requests[0].Header("User-Agent"), "Quorv");
  // The transport must not add headers of its own that the caller did not ask for.
  for (const char* added : {"Content-Type", "Expect", "Accept", "Accept-Encoding"}) {
    EXPECT_FALSE(requests[0].Header(added).has_value()) << added;
  }
}

TEST_F(HttpsTransport, RefusedCertificatesReportTheirFlagWord) {
  struct Case {
    const char* name;
    const CertificateFiles& certificate;
    std::uint32_t flags;
  };
  const Case cases[] = {
      {"expired", pki_->Expired(), secure_failure::kCertDateInvalid},
      {"unknown issuer", pki_->UnknownIssuer(), secure_failure::kInvalidCa},
      {"wrong name", pki_->WrongName(), secure_failure::kCertCnInvalid},
  };
  for (const Case& c : cases) {
    LoopbackServer server(c.certificate);
    server.Script("/W/getVeilpath", {200, "must not be read"});
    std::vector<std::uint32_t> notified;
    const Result result =
        Perform(SecureRequest(server.Port(), "x"), [&](std::uint32_t flags) { notified.push_back(flags); });

    EXPECT_EQ(result.error, WinHttpError::kSecureFailure) << c.name;
    EXPECT_EQ(result.failed_step, Step::kSendRequest) << c.name;
    EXPECT_EQ(result.secure_failure_flags, c.flags) << c.name;
    // The callback gets the same flag word as the result, and exactly once per failed exchange.
    EXPECT_EQ(notified, std::vector<std::uint32_t>{c.flags}) << c.name;
    // The certificate is refused during the handshake, before the request is written, so neither
    // the path nor the body reaches the server.
    EXPECT_TRUE(server.Requests().empty()) << c.name;
  }
}

TEST_F(HttpsTransport, AddressLiteralIsCheckedAgainstTheCertificate) {
  LoopbackServer server(pki_->Valid());
  server.Script("/W/getVeilpath", {200, "ok"});
  Request request = SecureRequest(server.Port(), "x");
  request.host = "127.0.0.1";
  EXPECT_EQ(Perform(request).answer, "ok");

  // The counterpart shows that the address really is compared: the same request, with only its
  // port changed, fails on a certificate made out to another name.
  LoopbackServer wrong(pki_->WrongName());
  request.port = wrong.Port();
  EXPECT_EQ(Perform(request).secure_failure_flags, secure_failure::kCertCnInvalid);
}

TEST_F(HttpsTransport, PlainServerOnTheSecurePortIsAChannelError) {
  // Built without a certificate, this server speaks plain HTTP, so the client's handshake gets no
  // TLS reply.
  LoopbackServer plain;
  std::vector<std::uint32_t> notified;
  const Result result =
      Perform(SecureRequest(plain.Port(), "x"), [&](std::uint32_t flags) { notified.push_back(flags); });

  EXPECT_EQ(result.error, WinHttpError::kSecureFailure);
  // No certificate was ever seen, so the flag reports the channel and not a certificate fault,
  // though the error code is the same as for a refused certificate.
  EXPECT_EQ(result.secure_failure_flags, secure_failure::kSecurityChannelError);
  EXPECT_EQ(notified.size(), 1U);
}

TEST_F(HttpsTransport, SilentHandshakeRunsOutTheConnectLimitWithoutSecureFailure) {
  RawTcpServer silent("", RawTcpServer::After::kStaySilent);
  Request request = SecureRequest(silent.Port(), "x");
  // The TCP connection itself succeeds and only the handshake stalls, so this shows that the
  // connect limit covers the handshake too.
  request.timeouts.connect = 200ms;
  std::vector<std::uint32_t> notified;
  const Result result = Perform(request, [&](std::uint32_t flags) { notified.push_back(flags); });

  EXPECT_EQ(result.error, WinHttpError::kTimeout);
  EXPECT_EQ(result.failed_step, Step::kSendRequest);
  // Running out of time says nothing about the peer's certificate, so no flag is set and the
  // callback stays silent.
  EXPECT_EQ(result.secure_failure_flags, 0U);
  EXPECT_TRUE(notified.empty());
}

}  // namespace
}  // namespace platform::http

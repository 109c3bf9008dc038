/*
 * Sends statistics to a local TLS server and checks what arrives there. The client trusts only
 * what endpoint.Http.ca_file names, which is the test authority's file. One test compares the
 * whole request with the fixture's expected text, and the other gives the server a certificate
 * from an unknown issuer and expects no request.
 */
#include "service/host/statistics/statistics_report.h"
#include "tests/fixtures/loopback_server.h"
#include "tests/fixtures/test_pki.h"
#include "tests/service/host/statistics/statistics_fixture.h"

#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <array>
#include <memory>

namespace Veilpath::testing {
namespace {

using Veilpath::testing::LoopbackServer;
using Veilpath::testing::TestPki;

// What the server checks the Content-MD5 header against.
std::string Md5Base64(const std::string& bytes) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_md5(), nullptr);
  std::array<unsigned char, 64> text{};
  // The 16 digest bytes become 24 Base64 characters. EVP_EncodeBlock also writes a terminator that
  // its return value does not count, so the string is built from the returned length.
  const int written = EVP_EncodeBlock(text.data(), digest.data(), static_cast<int>(length));
  return std::string(reinterpret_cast<const char*>(text.data()), static_cast<std::size_t>(written));
}

TEST(StatisticsPost, FixedReportReachesTheServerWithTheExactBodyAndHeaders) {
  const TestPki pki;
  LoopbackServer server(pki.Valid());
  server.Script("/cgi-bin/oknuevents.cgi", {500, "not read"});  // the status is not looked at
  testing::FixedStatistics fixed;
  StatisticsEndpoint endpoint;
  endpoint.Host = L"localhost";
  endpoint.Port = server.Port();
  endpoint.Http.ca_file = pki.CaFile();

  SendStatisticsReport(StatisticsProductInfo(fixed.sources), 1234, "Veilpath", fixed.sources, endpoint);

  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 1U);
  const auto& request = requests[0];
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.target, "/cgi-bin/oknuevents.cgi?");
  EXPECT_EQ(request.body, fixed.ExpectedBody());
  EXPECT_EQ(request.Header("Content-Type"), "oknu4/stats");
  // The hash is taken over the body as received, so header and transmitted bytes must agree.
  EXPECT_EQ(request.Header("Content-MD5"), Md5Base64(request.body));
  EXPECT_EQ(request.Header("User-Agent"), "Quorv SimpleHttp/3.0");
}

TEST(StatisticsPost, UntrustedServerGetsNothing) {
  const TestPki pki;
  LoopbackServer server(pki.UnknownIssuer());
  StatisticsEndpoint endpoint;
  endpoint.Host = L"localhost";
  endpoint.Port = server.Port();
  endpoint.Http.ca_file = pki.CaFile();
  PostStatistics("a=b", StatisticsHeaders("a=b"), StatisticsUrl(endpoint), endpoint.Http);
  // The outcome is judged on the server's side: the handshake has to fail before any part of the
  // request is sent.
  EXPECT_TRUE(server.Requests().empty());
}

}  // namespace
}  // namespace Veilpath::testing

#include "service/engine/transport/backend_transport.h"

#include "service/engine/common/vpn_exception.h"
#include "tests/fixtures/loopback_server.h"
#include "tests/fixtures/raw_tcp_server.h"
#include "tests/fixtures/temp_folder.h"
#include "tests/fixtures/test_pki.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <fstream>
#include <iterator>

namespace Veilpath {
namespace {

using namespace std::chrono_literals;
using veilpath::testing::LoopbackServer;
using veilpath::testing::RawTcpServer;
using veilpath::testing::TempFolder;
using veilpath::testing::TestPki;

// The service log lives under VEILPATH_ROOT in tests; it is UTF-16LE.
class ServiceLogFolder : public ::testing::Environment {
 public:
  void SetUp() override { setenv("VEILPATH_ROOT", folder_.path().c_str(), 1); }
  static std::wstring Text() {
    std::ifstream file(folder_.path() / "var/lib/veilpath/log/Veilpath.log", std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(file), {}};
    std::wstring text;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
      text.push_back(static_cast<wchar_t>(static_cast<unsigned char>(bytes[i]) |
                                          static_cast<unsigned char>(bytes[i + 1]) << 8));
    }
    return text;
  }

 private:
  static TempFolder folder_;
};
TempFolder ServiceLogFolder::folder_;
const auto* const kLogEnvironment = ::testing::AddGlobalTestEnvironment(new ServiceLogFolder);

class BackendTransport : public ::testing::Test {
 protected:
  void SetUp() override { SecureFailureFlags = 0; }

  static TransportSettings Loopback(std::uint16_t port) {
    TransportSettings settings;
    settings.secure_port = port;
    settings.plain_port = port;
    settings.ca_file = std::wstring(pki_.CaFile().begin(), pki_.CaFile().end());
    return settings;
  }

  static TestPki pki_;
};
TestPki BackendTransport::pki_;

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
  LoopbackServer server(pki_.Valid());
  server.Script("/W/getSettings", {500, std::string("err\0page", 8)});
  const std::string body("\0\xff\x80 settings", 12);

  EXPECT_EQ(HttpPost(L"localhost", L"/W/getSettings", body, Loopback(server.Port())),
            std::string("err\0page", 8));
  ASSERT_EQ(server.Requests().size(), 1U);
  EXPECT_EQ(server.Requests()[0].body, body);
  EXPECT_EQ(server.Requests()[0].Header("User-Agent"), "Quorv");
  EXPECT_FALSE(server.Requests()[0].Header("Content-Type").has_value());
  EXPECT_EQ(SecureFailureFlags.load(), 0U);
}

TEST_F(BackendTransport, GetWithABodyFailsBeforeConnecting) {
  RawTcpServer server("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
  const VpnException error = Thrown([&] {
    BlockingHttpsRequest(L"GET", "data", false, L"127.0.0.1", L"/v1/resolve/x",
                         Loopback(server.Port()));
  });
  EXPECT_EQ(error.Code, 900000);
  EXPECT_EQ(error.Message, L"Cannot post data using GET verb: ");
  EXPECT_TRUE(server.Requests().empty());
}

TEST_F(BackendTransport, RefusedCertificateSetsTheFlagWordAndLogsIt) {
  struct Case {
    const char* name;
    const veilpath::testing::CertificateFiles& certificate;
    std::uint32_t flags;
    const wchar_t* line;
  };
  const Case cases[] = {
      {"expired", pki_.Expired(), 32, L"SECURE_FAILURE: CERT_DATE_INVALID"},
      {"unknown issuer", pki_.UnknownIssuer(), 8, L"SECURE_FAILURE: INVALID_CA"},
  };
  for (const Case& c : cases) {
    SecureFailureFlags = 0;
    LoopbackServer server(c.certificate);
    const VpnException error = Thrown(
        [&] { HttpPost(L"localhost", L"/W/getVeilpath", "x", Loopback(server.Port())); });

    EXPECT_EQ(error.Code, 12175) << c.name;
    EXPECT_EQ(error.Message, L"WinHttpSendRequest returned error: ") << c.name;
    EXPECT_EQ(SecureFailureFlags.load(), c.flags) << c.name;
    EXPECT_NE(ServiceLogFolder::Text().find(c.line), std::wstring::npos) << c.name;
  }
}

TEST_F(BackendTransport, SilentServerTimesOut) {
  RawTcpServer server("", RawTcpServer::After::kStaySilent);
  TransportSettings settings = Loopback(server.Port());
  settings.timeouts.receive = 200ms;
  const VpnException error =
      Thrown([&] { HttpGet(L"127.0.0.1", L"/v1/resolve/gw", settings); });

  EXPECT_EQ(error.Code, 12002);
  EXPECT_EQ(error.Message, L"WinHttpReceiveResponse returned error: ");
}

TEST_F(BackendTransport, CutAnswerIsAReadFailureNotAShortAnswer) {
  RawTcpServer server("HTTP/1.1 200 OK\r\nContent-Length: 40\r\n\r\n0123456789");
  const VpnException error =
      Thrown([&] { HttpGet(L"127.0.0.1", L"/v1/resolve/gw", Loopback(server.Port())); });

  EXPECT_EQ(error.Code, 12030);
  EXPECT_EQ(error.Message, L"WinHttpReadData returned error: ");
}

TEST(SecureFailureNotification, NamesOneFlagOrWritesTheWordInDecimal) {
  const std::pair<std::uint32_t, const wchar_t*> cases[] = {
      {1, L"SECURE_FAILURE: CERT_REV_FAILED"},
      {2, L"SECURE_FAILURE: INVALID_CERT"},
      {4, L"SECURE_FAILURE: CERT_REVOKED"},
      {16, L"SECURE_FAILURE: CERT_CN_INVALID"},
      {0x80000000U, L"SECURE_FAILURE: SECURITY_CHANNEL_ERROR"},
      {40, L"SECURE_FAILURE: 40"},
  };
  for (const auto& [flags, line] : cases) {
    OnSecureFailure(flags);
    EXPECT_EQ(SecureFailureFlags.load(), flags);
    EXPECT_NE(ServiceLogFolder::Text().find(line), std::wstring::npos) << flags;
  }
}

}  // namespace
}  // namespace Veilpath

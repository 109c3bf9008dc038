/*
 * Posts with SimpleHttp to an OpenSSL server that runs on a thread of the test process. Each case
 * starts a new server with one certificate and one protocol version, posts once, then compares the
 * status with whether the server got as far as a whole request head. A refused handshake must
 * therefore show on both sides: status 0 at the client and no answer at the server.
 */
#include "platform/os/unique_fd.h"
#include "service/host/http/simple_http.h"
#include "tests/fixtures/test_pki.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <memory>
#include <string>
#include <thread>

namespace Veilpath::testing {
namespace {

using platform::os::UniqueFd;
using Veilpath::testing::TestPki;

// A TLS server on loopback that speaks exactly one protocol version and
// answers one request with 204.
class OneVersionServer {
 public:
  // Binds to port 0 so that the kernel picks a free port, then reads the choice back with
  // getsockname. The socket already listens when the constructor returns, so a client may connect
  // before the thread has reached accept.
  OneVersionServer(const Veilpath::testing::CertificateFiles& files, int version)
      : context_(SSL_CTX_new(TLS_server_method()), &SSL_CTX_free), listener_(::socket(AF_INET, SOCK_STREAM, 0)) {
    SSL_CTX* context = context_.get();
    // Old versions need the lowest security level to be offered at all.
    SSL_CTX_set_security_level(context, 0);
    SSL_CTX_set_cipher_list(context, "DEFAULT:@SECLEVEL=0");
    SSL_CTX_set_min_proto_version(context, version);
    SSL_CTX_set_max_proto_version(context, version);
    SSL_CTX_use_certificate_chain_file(context, files.certificate.c_str());
    SSL_CTX_use_PrivateKey_file(context, files.private_key.c_str(), SSL_FILETYPE_PEM);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    ::bind(listener_.get(), reinterpret_cast<sockaddr*>(&address), length);
    ::listen(listener_.get(), 1);
    ::getsockname(listener_.get(), reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    // Started last, because Serve uses the context and the listener, which must be fully set up by
    // then.
    thread_ = std::thread([this] { Serve(); });
  }
  // The shutdown must come before the join: if no client ever connected, the thread would still
  // sit in accept and the join would never return. Joining here also ends Serve before the members
  // it uses are destroyed.
  ~OneVersionServer() {
    ::shutdown(listener_.get(), SHUT_RDWR);  // wakes the accept
    thread_.join();
  }

  std::uint16_t Port() const { return port_; }
  bool Answered() const { return answered_; }

 private:
  void Serve() {
    const UniqueFd connection(::accept(listener_.get(), nullptr, nullptr));
    if (!connection) return;
    const std::unique_ptr<SSL, decltype(&SSL_free)> ssl(SSL_new(context_.get()), &SSL_free);
    SSL_set_fd(ssl.get(), connection.get());
    // A client that rejects the version or the certificate ends the run here, with answered_ still
    // false.
    if (SSL_accept(ssl.get()) != 1) return;
    std::string request;
    std::array<char, 1024> chunk{};
    // Reads up to the blank line that ends the request head. The blank line may be split between
    // two reads, so the search covers all the text gathered so far. The body is not waited for.
    while (request.find("\r\n\r\n") == std::string::npos) {
      const int got = SSL_read(ssl.get(), chunk.data(), static_cast<int>(chunk.size()));
      if (got <= 0) return;
      request.append(chunk.data(), static_cast<std::size_t>(got));
    }
    // Set before the answer leaves: the client may read it and return first.
    answered_ = true;
    const std::string answer = "HTTP/1.1 204 No Content\r\nContent-Length: 0\r\n\r\n";
    SSL_write(ssl.get(), answer.data(), static_cast<int>(answer.size()));
    SSL_shutdown(ssl.get());
  }

  std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> context_;
  UniqueFd listener_;
  std::uint16_t port_ = 0;
  // Atomic because the server thread writes it while the test thread reads it without joining
  // first.
  std::atomic<bool> answered_{false};
  std::thread thread_;
};

// The first four rows change only the version under a valid certificate, and the last two change
// only the certificate under TLS 1.3, so a wrong result points to one cause.
TEST(SimpleHttpTls, OnlyTls12AndLaterWithACheckedCertificate) {
  const TestPki pki;
  SimpleHttpOptions options;
  options.ca_file = pki.CaFile();
  const struct {
    const char* name;
    const Veilpath::testing::CertificateFiles& files;
    int version;
    std::uint32_t status;
  } cases[] = {
      {"TLS 1.0", pki.Valid(), TLS1_VERSION, 0},
      {"TLS 1.1", pki.Valid(), TLS1_1_VERSION, 0},
      {"TLS 1.2", pki.Valid(), TLS1_2_VERSION, 204},
      {"TLS 1.3", pki.Valid(), TLS1_3_VERSION, 204},
      {"unknown issuer", pki.UnknownIssuer(), TLS1_3_VERSION, 0},
      {"expired", pki.Expired(), TLS1_3_VERSION, 0},
  };
  for (const auto& c : cases) {
    OneVersionServer server(c.files, c.version);
    SimpleHttp client(options);
    const HttpUrl url(L"https://localhost:" + std::to_wstring(server.Port()) + L"/a");
    EXPECT_EQ(client.Post(url, "x", L""), c.status) << c.name;
    EXPECT_EQ(server.Answered(), c.status != 0) << c.name;
  }
}

}  // namespace
}  // namespace Veilpath::testing

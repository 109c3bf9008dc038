/*
 * Checks the browser's chain verification against the certificates of a test PKI. A table pairs
 * each certificate with a host and the expected verdict; the loop loads the file through GIO and
 * asks three times, with the PKI's CA file, with an empty path and with one that does not exist.
 */
#include "platform/browser/tls_chain.h"

#include "tests/fixtures/test_pki.h"

#include <gtest/gtest.h>

#include <gio/gio.h>

namespace {

using namespace Veilpath::testing;

struct ChainCase {
  const char* name;
  // Points into the TestPki, which is declared before the table and so outlives it.
  const CertificateFiles* files;
  const char* host;
  bool verifies;
};

TEST(TlsChain, VerifiesOnlyATrustedCurrentChainForItsHost) {
  const TestPki pki;
  const ChainCase cases[] = {
      {"valid for localhost", &pki.Valid(), "localhost", true},
      {"valid for the address", &pki.Valid(), "127.0.0.1", true},
      {"valid for another host", &pki.Valid(), "www.veilpath.com", false},
      {"wrong name", &pki.WrongName(), "localhost", false},
      {"expired", &pki.Expired(), "localhost", false},
      {"unknown issuer", &pki.UnknownIssuer(), "localhost", false},
  };
  for (const auto& c : cases) {
    GError* error = nullptr;
    GTlsCertificate* chain = g_tls_certificate_new_from_file(c.files->certificate.c_str(), &error);
    ASSERT_NE(chain, nullptr) << c.name;
    EXPECT_EQ(platform::browser::ChainVerifiesForHost(pki.CaFile(), chain, c.host), c.verifies) << c.name;
    // Without a readable CA file even the rows that verify above must fail.
    EXPECT_FALSE(platform::browser::ChainVerifiesForHost("", chain, c.host)) << c.name;
    EXPECT_FALSE(platform::browser::ChainVerifiesForHost("/nonexistent/ca.pem", chain, c.host)) << c.name;
    g_object_unref(chain);
  }
}

}  // namespace

/*
 * Checks the certificate store and the driver signing policy against real files in a temporary
 * folder. Certificates come from a generated test PKI as PEM and are turned into DER, the form the
 * store takes. Adding a certificate fills a context with its thumbprint and whether a new copy was
 * made, and that context is what a later delete needs. The policy test writes through the policy
 * and reads back through the registry store beneath it.
 */
#include "platform/trust/certificate_store.h"
#include "platform/trust/driver_signing_policy.h"
#include "tests/fixtures/temp_folder.h"
#include "tests/fixtures/test_pki.h"

#include <gtest/gtest.h>

#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstdio>
#include <memory>
#include <vector>

namespace platform::trust {
namespace {

// The DER encoding of a PEM certificate file.
std::vector<std::byte> Der(const std::string& pem_file) {
  const std::unique_ptr<FILE, decltype(&std::fclose)> file(std::fopen(pem_file.c_str(), "r"), &std::fclose);
  // A missing or unreadable file gives an empty vector, so callers assert that the result is not
  // empty before using it.
  if (!file) return {};
  const std::unique_ptr<X509, decltype(&X509_free)> certificate(PEM_read_X509(file.get(), nullptr, nullptr, nullptr),
                                                                &X509_free);
  if (!certificate) return {};
  // The first call only measures. The second writes and moves the pointer it is given past the
  // end, hence the separate variable.
  const int size = i2d_X509(certificate.get(), nullptr);
  std::vector<std::byte> der(static_cast<std::size_t>(size));
  auto* out = reinterpret_cast<unsigned char*>(der.data());
  i2d_X509(certificate.get(), &out);
  return der;
}

TEST(FileCertificateStore, AddsUsesAnExistingCopyAndDeletesObservably) {
  const Veilpath::testing::TestPki pki;
  const Veilpath::testing::TempFolder folder;
  FileCertificateStore store(folder.path() / "TrustedPublisher");
  const auto der = Der(pki.CaFile());
  ASSERT_FALSE(der.empty());

  EXPECT_FALSE(store.Contains(der));
  CertificateContext first;
  ASSERT_FALSE(store.Add(der, first));
  EXPECT_TRUE(first.added);
  EXPECT_EQ(first.thumbprint.size(), 40u);
  EXPECT_TRUE(store.Contains(der));
  EXPECT_TRUE(std::filesystem::exists(folder.path() / "TrustedPublisher" / (first.thumbprint + ".der")));

  CertificateContext again;
  ASSERT_FALSE(store.Add(der, again));
  EXPECT_FALSE(again.added) << "an equal certificate already there is used";
  EXPECT_EQ(again.thumbprint, first.thumbprint);

  EXPECT_FALSE(store.Delete(first));
  EXPECT_FALSE(store.Contains(der));
  // A second delete reports the missing file instead of passing as success.
  EXPECT_EQ(store.Delete(first), std::errc::no_such_file_or_directory);
}

TEST(FileCertificateStore, RefusesWhatIsNoCertificateAndNamesThatAreNoThumbprint) {
  const Veilpath::testing::TestPki pki;
  const Veilpath::testing::TempFolder folder;
  FileCertificateStore store(folder.path());
  auto der = Der(pki.Valid().certificate);
  ASSERT_FALSE(der.empty());
  CertificateContext context;
  const std::vector<std::byte> garbage(64, std::byte{0x30});
  EXPECT_EQ(store.Add(garbage, context), TrustError::kBadEncoding);
  EXPECT_EQ(store.Add({}, context), TrustError::kBadEncoding);
  // The certificate itself is still whole, so a parser that stops at its end would accept it; the
  // store must insist that all the input is used.
  der.push_back(std::byte{0});
  EXPECT_EQ(store.Add(der, context), TrustError::kBadEncoding) << "trailing bytes";
  // The thumbprint becomes a file name, so one with path parts could reach outside the folder.
  EXPECT_EQ(store.Delete({"../../registry/key", true}), std::errc::invalid_argument);
  // None of the refused calls may leave a file behind.
  EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
}

TEST(StoredDriverSigningPolicy, ReadsZeroUntilWrittenAndKeepsWhatWasWritten) {
  const Veilpath::testing::TempFolder folder;
  const registry::Store store(folder.path());
  StoredDriverSigningPolicy policy(store);
  // Starts at 7 so that the 0 below can only come from Read.
  std::uint32_t value = 7;
  ASSERT_FALSE(policy.Read(value));
  EXPECT_EQ(value, 0u);
  ASSERT_FALSE(policy.Write(1));
  ASSERT_FALSE(policy.Read(value));
  EXPECT_EQ(value, 1u);
  std::uint32_t stored = 0;
  // Goes around the policy to show that the value is a DWORD under this key and name, where other
  // readers of the store find it.
  ASSERT_FALSE(store.GetDword(kDriverSigningKey, kDriverSigningValue, stored));
  EXPECT_EQ(stored, 1u);
}

}  // namespace
}  // namespace platform::trust

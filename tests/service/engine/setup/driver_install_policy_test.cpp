/*
 * Runs the two halves of the trust step around a driver installation, allow and resume, against
 * the fixture's own store and policy. The guard carries from the first to the second what was
 * changed, so that resuming undoes just that and leaves earlier trust in place.
 */
#include "service/engine/setup/driver_install_policy.h"

#include "tests/service/engine/setup/driver_fixture.h"

#include <gtest/gtest.h>

namespace Veilpath::testing {
namespace {

TEST_F(DriverTrustSteps, TheCertificateIsTrustedOnlyForTheInstallation) {
  DriverInstallPolicyGuard guard;
  ASSERT_TRUE(AllowQuorvSignedDriverInstallPolicy(guard, trust_));
  EXPECT_TRUE(trust_.TrustedPublishers->Contains(Bytes(certificate_)));
  EXPECT_FALSE(guard.SavedPolicy) << "the signing policy is left alone on this version";
  ResumeStandardDriverInstallPolicy(guard, trust_);
  EXPECT_FALSE(trust_.TrustedPublishers->Contains(Bytes(certificate_)));
}

TEST_F(DriverTrustSteps, ACertificateTrustedBeforeStaysTrustedAfterwards) {
  platform::trust::CertificateContext before;
  // Add returns an error, so false means success: the certificate is in the store before the guard
  // sees it.
  ASSERT_FALSE(trust_.TrustedPublishers->Add(Bytes(certificate_), before));
  DriverInstallPolicyGuard guard;
  ASSERT_TRUE(AllowQuorvSignedDriverInstallPolicy(guard, trust_));
  ResumeStandardDriverInstallPolicy(guard, trust_);
  EXPECT_TRUE(trust_.TrustedPublishers->Contains(Bytes(certificate_)));
}

TEST_F(DriverTrustSteps, AnUnsignedOrOversizedCertificateIsNotTrusted) {
  // One byte is added after signing, so the signature no longer matches the content.
  WriteText(Certificate(), certificate_ + "x");
  DriverInstallPolicyGuard guard;
  EXPECT_FALSE(AllowQuorvSignedDriverInstallPolicy(guard, trust_));
  EXPECT_TRUE(Logged(L"Error: The DSA verification of file 'quorv.der' failed!"));

  // This file is properly signed, so its size alone is the reason for refusal: 16385 bytes, one
  // more than 16 KiB.
  signer_.WriteSigned(Certificate(), std::string(16385, 'c'));
  EXPECT_FALSE(AllowQuorvSignedDriverInstallPolicy(guard, trust_));
  EXPECT_TRUE(
      Logged(L"Error: The certificate file length is too big or it could not be determined. Failed with "
             L"error 0xDF"));
  EXPECT_FALSE(guard.AddedCertificate);
  // Not even the store's folder may come into being when nothing was trusted.
  EXPECT_FALSE(std::filesystem::exists(Root() / "store"));
}

TEST_F(DriverTrustSteps, BeforeVistaThePolicyIsRelaxedAndPutBackWithoutCertificate) {
  // Version 5.1 is Windows XP, where the signing policy is changed and the certificate store is
  // left alone.
  system_->reported_version = FakeSystemInformation::Version(5, 1, 2600);
  ASSERT_FALSE(trust_.SigningPolicy->Write(2));
  DriverInstallPolicyGuard guard;
  ASSERT_TRUE(AllowQuorvSignedDriverInstallPolicy(guard, trust_));
  std::uint32_t policy = 9;
  ASSERT_FALSE(trust_.SigningPolicy->Read(policy));
  EXPECT_EQ(policy, kDriverSigningIgnore);
  EXPECT_FALSE(trust_.TrustedPublishers->Contains(Bytes(certificate_)));
  ResumeStandardDriverInstallPolicy(guard, trust_);
  ASSERT_FALSE(trust_.SigningPolicy->Read(policy));
  // The 2 written at the start is back, so the guard kept the old value and not a default.
  EXPECT_EQ(policy, 2u);
}

}  // namespace
}  // namespace Veilpath::testing

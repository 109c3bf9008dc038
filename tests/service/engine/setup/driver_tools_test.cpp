#include "platform/trust/certificate_store.h"
#include "platform/trust/driver_signing_policy.h"
#include "service/engine/setup/driver_install_policy.h"
#include "service/engine/setup/driver_tools.h"
#include "tests/fixtures/test_pki.h"
#include "tests/kzr/base/test_signer.h"
#include "tests/service/engine/setup/setup_fixture.h"

#include <gtest/gtest.h>

#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstdio>

namespace Veilpath::testing {
namespace {


// The DER encoding of a PEM certificate file.
std::string Der(const std::string& pem_file) {
  const std::unique_ptr<FILE, decltype(&std::fclose)> file(std::fopen(pem_file.c_str(), "r"), &std::fclose);
  const std::unique_ptr<X509, decltype(&X509_free)> certificate(PEM_read_X509(file.get(), nullptr, nullptr, nullptr),
                                                                &X509_free);
  unsigned char* der = nullptr;
  const int size = i2d_X509(certificate.get(), &der);
  std::string bytes(reinterpret_cast<const char*>(der), static_cast<std::size_t>(size));
  OPENSSL_free(der);
  return bytes;
}

std::span<const std::byte> Bytes(const std::string& text) { return std::as_bytes(std::span(text.data(), text.size())); }

class DriverTools : public SetupTest {
 protected:
  // A tool that prints `output` and records its arguments and folder.
  void ScriptTool(const std::string& name, const std::string& output) const {
    WriteScript(DriverFolder() / name, "printf '%s\\n' \"$@\" > \"" + (Root() / (name + ".args")).string() +
                                           "\"\npwd > \"" + (Root() / (name + ".cwd")).string() + "\"\nprintf '%s' '" +
                                           output + "'\n");
  }
};

TEST_F(DriverTools, DriverStateIsReadFromTheFindOutput) {
  const struct {
    const char* output;
    DriverState state;
  } cases[] = {
      {"No matching devices found.\n", kDriverNotInstalled},
      {"vptun0: quorv! Veilpath TAP Adapter v3\n1 matching device(s) found.\n", kDriverInstalled},
      {"", kDriverInstalled},
      {"no matching devices found.", kDriverInstalled},
  };
  for (const auto& c : cases) {
    ScriptTool("tapinstall", c.output);
    EXPECT_EQ(GetDriverState(), c.state) << c.output;
  }
  EXPECT_EQ(FileText(Root() / "tapinstall.args"), "find\nkzrTap\n") << "an argument vector, no shell";
  EXPECT_EQ(FileText(Root() / "tapinstall.cwd"), std::filesystem::canonical(DriverFolder()).string() + "\n");
  EXPECT_TRUE(Logged(L"Veilpath driver is not installed"));
  EXPECT_TRUE(Logged(L"Veilpath driver is installed"));
}

TEST_F(DriverTools, AToolThatCannotRunLeavesTheStateUnknown) {
  EXPECT_EQ(GetDriverState(), kDriverStateUnknown);
  EXPECT_TRUE(Logged(L"Failed to run driver command: tapinstall.exe find kzrTap"));
  EXPECT_TRUE(Logged(L"Veilpath driver state is unknown, error: RunDriverCommand returned error: "));
  EXPECT_FALSE(UninstallDriver());
  EXPECT_TRUE(Logged(L"Failed to run UninstallDriver: RunDriverCommand returned error: "));
}

TEST_F(DriverTools, OutputIsReadUntilTheToolAndItsChildrenAreDone) {
  WriteScript(DriverFolder() / "deltapall", "echo now\n(sleep 0.1; echo later) &\n");
  std::wstring output;
  ASSERT_EQ(RunDriverCommand(kDeleteAllTapTool, L"", output), 0u);
  EXPECT_EQ(output, L"now\nlater\n");
  EXPECT_TRUE(UninstallDriver());
  EXPECT_TRUE(std::ranges::any_of(LogBodies(), [](const std::wstring& line) {
    return line.starts_with(L"Tap(un)Install told us: now") && line.find(L"later") != std::wstring::npos;
  }));
}

TEST_F(DriverTools, InstallationSucceedsOnlyOnTheExactText) {
  ScriptTool("addtap", "Drivers installed successfully.\n");
  EXPECT_TRUE(InstallDriver());
  EXPECT_TRUE(Logged(L"Veilpath driver installed successfully"));

  ScriptTool("addtap", "drivers installed successfully.\n");
  EXPECT_FALSE(InstallDriver());
  EXPECT_TRUE(Logged(L"Veilpath driver installation failed"));
  EXPECT_TRUE(Logged(L"Entering ResumeStandardDriverInstallPolicy"));
}

// The certificate and signing-policy steps around the installation.
class DriverTrustSteps : public DriverTools {
 protected:
  void SetUp() override {
    DriverTools::SetUp();
    std::filesystem::create_directories(ProgramFolder() / "keys");
    signer_.WritePublicKey(ProgramFolder() / "keys/veilpath-sign.pub");
    std::filesystem::create_directories(ProgramFolder() / "Certificates");
    signer_.WriteSigned(Certificate(), certificate_);
  }
  std::filesystem::path Certificate() const { return ProgramFolder() / "Certificates/quorv.der"; }

  kzr::base::test_support::TestSigner signer_;
  veilpath::testing::TestPki pki_;
  std::string certificate_ = Der(pki_.CaFile());
  DriverTrust trust_{std::make_shared<platform::trust::FileCertificateStore>(Root() / "store"),
                     std::make_shared<platform::trust::StoredDriverSigningPolicy>(
                         platform::registry::Store(Root() / "registry"))};
};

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
  ASSERT_FALSE(trust_.TrustedPublishers->Add(Bytes(certificate_), before));
  DriverInstallPolicyGuard guard;
  ASSERT_TRUE(AllowQuorvSignedDriverInstallPolicy(guard, trust_));
  ResumeStandardDriverInstallPolicy(guard, trust_);
  EXPECT_TRUE(trust_.TrustedPublishers->Contains(Bytes(certificate_)));
}

TEST_F(DriverTrustSteps, AnUnsignedOrOversizedCertificateIsNotTrusted) {
  veilpath::testing::WriteText(Certificate(), certificate_ + "x");
  DriverInstallPolicyGuard guard;
  EXPECT_FALSE(AllowQuorvSignedDriverInstallPolicy(guard, trust_));
  EXPECT_TRUE(Logged(L"Error: The DSA verification of file 'quorv.der' failed!"));

  signer_.WriteSigned(Certificate(), std::string(16385, 'c'));
  EXPECT_FALSE(AllowQuorvSignedDriverInstallPolicy(guard, trust_));
  EXPECT_TRUE(Logged(L"Error: The certificate file length is too big or it could not be determined. Failed with "
                     L"error 0xDF"));
  EXPECT_FALSE(guard.AddedCertificate);
  EXPECT_FALSE(std::filesystem::exists(Root() / "store"));
}

TEST_F(DriverTrustSteps, BeforeVistaThePolicyIsRelaxedAndPutBackWithoutCertificate) {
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
  EXPECT_EQ(policy, 2u);
}

TEST_F(DriverTrustSteps, InstallDriverTrustsTheMachineStoreWhileTheToolRuns) {
  const auto store = platform::trust::FileCertificateStore::SystemStoreFolder("TrustedPublisher");
  WriteScript(DriverFolder() / "addtap",
              "ls \"" + store.string() + "\" > \"" + (Root() / "seen").string() + "\"\necho 'Drivers installed successfully.'\n");
  EXPECT_TRUE(InstallDriver());
  EXPECT_NE(FileText(Root() / "seen").find(".der"), std::string::npos);
  EXPECT_TRUE(std::filesystem::is_empty(store));

  // A refused certificate does not stop the installation.
  veilpath::testing::WriteText(Certificate(), std::string(16385, 'c'));
  EXPECT_TRUE(InstallDriver());
}

}  // namespace
}  // namespace Veilpath::testing

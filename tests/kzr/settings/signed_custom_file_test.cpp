#include "kzr/settings/signed_custom_file.h"

#include "tests/fixtures/temp_folder.h"
#include "tests/kzr/base/test_signer.h"

#include <gtest/gtest.h>

#include <fstream>

namespace kzr::settings {
namespace {

constexpr std::string_view kSigned = "[Veilpath]\nBackendDomain=backend.example\nMaxConnectionTimeout=90\n";
constexpr std::string_view kTampered = "[Veilpath]\nBackendDomain=evil.example\nMaxConnectionTimeout=1\n";

class SignedCustomFileTest : public ::testing::Test {
 protected:
  SignedCustomFileTest() { signer_.WriteSigned(path_, kSigned); }

  kzr::base::SignatureVerifier Verifier(const Veilpath::testing::TestSigner& signer) const {
    return *kzr::base::SignatureVerifier::FromPublicKeyPem(signer.PublicKeyPem());
  }

  Veilpath::testing::TempFolder temp_;
  std::filesystem::path path_ = temp_.path() / "veilpath.cfg";
  std::wstring file_ = path_.wstring();
  Veilpath::testing::TestSigner signer_;
};

TEST_F(SignedCustomFileTest, GoodFileReadsItsValues) {
  SignedCustomFile loaded;
  ASSERT_EQ(SignedCustomFile::Load(file_, Verifier(signer_), loaded), 0u);
  EXPECT_EQ(loaded.Get(L"Veilpath", L"BackendDomain", L""), L"backend.example");
  EXPECT_EQ(loaded.Get(L"Update", L"BackendDomain", L"none"), L"none");
  std::int64_t timeout = 0;
  EXPECT_EQ(loaded.Get(L"Veilpath", L"MaxConnectionTimeout", 0, timeout), 0u);
  EXPECT_EQ(timeout, 90);
}

TEST_F(SignedCustomFileTest, ParseUsesTheBytesThatWereChecked) {
  // The file is swapped the moment its check has passed.
  const auto verifier = Verifier(signer_);
  const auto check_then_swap = [&](std::span<const std::uint8_t> content, const std::filesystem::path& file) {
    const bool good = verifier.VerifyDetached(content, file);
    std::ofstream(file, std::ios::binary) << kTampered;
    return good;
  };
  SignedCustomFile loaded;
  ASSERT_EQ(SignedCustomFile::Load(file_, check_then_swap, loaded), 0u);
  EXPECT_EQ(loaded.Get(L"Veilpath", L"BackendDomain", L""), L"backend.example");
}

TEST_F(SignedCustomFileTest, RefusesTamperedMissingAndForeignFiles) {
  SignedCustomFile loaded;
  const Veilpath::testing::TestSigner stranger;
  EXPECT_EQ(SignedCustomFile::Load(file_, Verifier(stranger), loaded), kFileInvalid) << "wrong key";
  EXPECT_EQ(SignedCustomFile::Load((temp_.path() / "none.cfg").wstring(), Verifier(signer_), loaded), 2u);
  std::ofstream(path_, std::ios::binary) << kTampered;
  EXPECT_EQ(SignedCustomFile::Load(file_, Verifier(signer_), loaded), kFileInvalid) << "tampered";
  EXPECT_EQ(SignedCustomFile::Load(file_, SignedCustomFile::Verifier{}, loaded), kFileInvalid) << "no verifier";
  EXPECT_EQ(loaded.Get(L"Veilpath", L"BackendDomain", L"unset"), L"unset") << "nothing loaded";
}

}  // namespace
}  // namespace kzr::settings

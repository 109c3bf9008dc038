#include "kzr/base/signature.h"

#include "platform/os/system_paths.h"
#include "tests/fixtures/temp_folder.h"
#include "tests/kzr/base/test_signer.h"

#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>

namespace kzr::base {
namespace {

class SignatureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    file_ = folder_ / "veilpath.cfg";
    signer_.WritePublicKey(folder_ / "veilpath-sign.pub");
    signer_.WriteSigned(file_, kContent);
  }

  SignatureVerifier Verifier() const { return *SignatureVerifier::FromPublicKeyFile(folder_ / "veilpath-sign.pub"); }
  void WriteSignature(std::string_view bytes) const {
    std::ofstream(SignatureFileOf(file_), std::ios::binary) << bytes;
  }

  static constexpr std::string_view kContent = "[Veilpath]\nBackendDomain=backend.example\n";
  Veilpath::testing::TempFolder temp_;
  const std::filesystem::path& folder_ = temp_.path();
  std::filesystem::path file_;
  Veilpath::testing::TestSigner signer_;
};

std::string Base64(std::string_view bytes) {
  std::string text(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int size =
      EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()),
                      reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  text.resize(static_cast<std::size_t>(size));
  return text;
}

TEST_F(SignatureTest, AcceptsRawAndBase64Signatures) {
  EXPECT_TRUE(Verifier().VerifyFile(file_));
  WriteSignature(Base64(signer_.Sign(kContent)) + "\n");
  EXPECT_TRUE(Verifier().VerifyFile(file_));
}

TEST_F(SignatureTest, RefusesEveryBrokenCase) {
  const std::string good = signer_.Sign(kContent);
  const Veilpath::testing::TestSigner stranger;
  const auto stranger_key = *SignatureVerifier::FromPublicKeyPem(stranger.PublicKeyPem());
  const auto* content = reinterpret_cast<const std::uint8_t*>(kContent.data());

  std::ofstream(file_, std::ios::binary) << kContent;
  WriteSignature(good);
  EXPECT_FALSE(stranger_key.VerifyFile(file_)) << "wrong key";

  std::ofstream(file_, std::ios::binary) << "[Veilpath]\nBackendDomain=evil.example\n";
  EXPECT_FALSE(Verifier().VerifyFile(file_)) << "tampered content";
  EXPECT_TRUE(Verifier().VerifyDetached({content, kContent.size()}, file_)) << "bytes in memory still check";

  WriteSignature(good.substr(0, 63));
  EXPECT_FALSE(Verifier().VerifyDetached({content, kContent.size()}, file_)) << "truncated signature";
  WriteSignature(Base64(good.substr(0, 48)));
  EXPECT_FALSE(Verifier().VerifyDetached({content, kContent.size()}, file_)) << "short base64 signature";
  std::filesystem::remove(SignatureFileOf(file_));
  EXPECT_FALSE(Verifier().VerifyDetached({content, kContent.size()}, file_)) << "missing signature";

  // Planted in the user's folder beside a download: waited on or followed, neither.
  ASSERT_EQ(::mkfifo(SignatureFileOf(file_).c_str(), 0600), 0);
  EXPECT_FALSE(Verifier().VerifyDetached({content, kContent.size()}, file_)) << "a FIFO";
  std::filesystem::remove(SignatureFileOf(file_));
  std::ofstream(folder_ / "elsewhere.sig", std::ios::binary) << good;
  std::filesystem::create_symlink(folder_ / "elsewhere.sig", SignatureFileOf(file_));
  EXPECT_FALSE(Verifier().VerifyDetached({content, kContent.size()}, file_)) << "a link";
}

TEST_F(SignatureTest, KeyMustBeEd25519Pem) {
  EXPECT_FALSE(SignatureVerifier::FromPublicKeyFile(folder_ / "missing.pub"));
  EXPECT_FALSE(SignatureVerifier::FromPublicKeyPem("not a key"));
  const std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> rsa(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"),
                                                                EVP_PKEY_free);
  const std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
  PEM_write_bio_PUBKEY(bio.get(), rsa.get());
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio.get(), &data);
  EXPECT_FALSE(SignatureVerifier::FromPublicKeyPem({data, static_cast<std::size_t>(size)}));
}

TEST_F(SignatureTest, DsaFileVerifyUsesTheProgramFolderKey) {
  const std::wstring wide_name = L"caf\u00e9.cfg";
  file_ = folder_ / "caf\xC3\xA9.cfg";  // the same name in UTF-8
  signer_.WriteSigned(file_, kContent);
  const std::string ascii_folder = folder_.string();
  const std::wstring wide_file = std::wstring(ascii_folder.begin(), ascii_folder.end()) + L"/" + wide_name;
  const auto key_folder = DefaultPublicKeyFile().parent_path();
  if (std::filesystem::exists(key_folder)) GTEST_SKIP() << "the program folder already holds keys";
  EXPECT_FALSE(DSA_FileVerify(wide_file, 0, 18, 0, 0)) << "no key installed";
  std::filesystem::create_directory(key_folder);
  signer_.WritePublicKey(DefaultPublicKeyFile());
  EXPECT_TRUE(DSA_FileVerify(wide_file, 0, 18, 0, 0));
  EXPECT_FALSE(DSA_FileVerify(wide_file, 0, 17, 0, 0)) << "unknown check kind";
  EXPECT_FALSE(DSA_FileVerify(wide_file + L".missing", 0, 18, 0, 0));
  std::filesystem::remove_all(key_folder);
}

}  // namespace
}  // namespace kzr::base

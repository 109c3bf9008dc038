/*
 * Checks detached Ed25519 signatures on a small configuration file, with the key pair made by a
 * test signer. The fixture writes the public key, the file and a good signature, and each test
 * then replaces one of them and verifies again. VerifyFile reads the content from disk, while
 * VerifyDetached takes it from memory and uses the path to find the signature. The refusal test
 * changes the same files step by step, so its cases depend on their order.
 */
#include "kzr/base/signature.h"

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

  // Loads the key from disk on each call and dereferences the result unchecked, so the key file
  // from SetUp must still be there.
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
  // Four characters for each started group of 3 bytes, plus the NUL that EVP_EncodeBlock writes. A
  // 64-byte signature needs 22 groups, so 89 bytes are reserved, 88 is returned, and the resize
  // drops the NUL.
  std::string text(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int size =
      EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()),
                      reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  text.resize(static_cast<std::size_t>(size));
  return text;
}

TEST_F(SignatureTest, AcceptsRawAndBase64Signatures) {
  EXPECT_TRUE(Verifier().VerifyFile(file_));
  // The added newline must be tolerated, as text tools tend to end a file with one.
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
  // The signature still matches the original bytes, so the file's changed content plays no part
  // here. The next cases build on this: with good content in memory, the signature file alone can
  // cause the refusal.
  EXPECT_TRUE(Verifier().VerifyDetached({content, kContent.size()}, file_)) << "bytes in memory still check";

  WriteSignature(good.substr(0, 63));
  EXPECT_FALSE(Verifier().VerifyDetached({content, kContent.size()}, file_)) << "truncated signature";
  // 48 bytes encode to 64 characters, exactly the length of a raw signature, so this file has a
  // plausible size and still must not pass.
  WriteSignature(Base64(good.substr(0, 48)));
  EXPECT_FALSE(Verifier().VerifyDetached({content, kContent.size()}, file_)) << "short base64 signature";
  std::filesystem::remove(SignatureFileOf(file_));
  EXPECT_FALSE(Verifier().VerifyDetached({content, kContent.size()}, file_)) << "missing signature";

  // Planted in the user's folder beside a download: waited on or followed, neither.
  ASSERT_EQ(::mkfifo(SignatureFileOf(file_).c_str(), 0600), 0);
  EXPECT_FALSE(Verifier().VerifyDetached({content, kContent.size()}, file_)) << "a FIFO";
  std::filesystem::remove(SignatureFileOf(file_));
  std::ofstream(folder_ / "elsewhere.sig", std::ios::binary) << good;
  // The link leads to a good signature, so the refusal comes from the link itself.
  std::filesystem::create_symlink(folder_ / "elsewhere.sig", SignatureFileOf(file_));
  EXPECT_FALSE(Verifier().VerifyDetached({content, kContent.size()}, file_)) << "a link";
  std::ofstream(file_, std::ios::binary) << kContent;
  EXPECT_FALSE(Verifier().VerifyFile(file_)) << "a link at the signature's name";

  // The same at the file's own name, its signature good.
  std::filesystem::remove(SignatureFileOf(file_));
  WriteSignature(good);
  // Shows that file and signature are good before the file is moved, so the link is all that
  // differs in the next check.
  ASSERT_TRUE(Verifier().VerifyFile(file_));
  std::filesystem::rename(file_, folder_ / "elsewhere");
  std::filesystem::create_symlink(folder_ / "elsewhere", file_);
  EXPECT_FALSE(Verifier().VerifyFile(file_)) << "a link at the file's name";
  std::filesystem::remove(file_);
  ASSERT_EQ(::mkfifo(file_.c_str(), 0600), 0);
  EXPECT_FALSE(Verifier().VerifyFile(file_)) << "a FIFO at the file's name";
}

TEST_F(SignatureTest, KeyMustBeEd25519Pem) {
  EXPECT_FALSE(SignatureVerifier::FromPublicKeyFile(folder_ / "missing.pub"));
  EXPECT_FALSE(SignatureVerifier::FromPublicKeyPem("not a key"));
  // Despite the variable's name this is an EC key on P-256: well-formed PEM of the wrong
  // algorithm, which gets past parsing where "not a key" does not.
  const std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> rsa(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"),
                                                                EVP_PKEY_free);
  const std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
  PEM_write_bio_PUBKEY(bio.get(), rsa.get());
  char* data = nullptr;
  // The data pointer leads into the BIO's own buffer and has no terminating NUL, so the size goes
  // with it and the BIO must outlive the call.
  const long size = BIO_get_mem_data(bio.get(), &data);
  EXPECT_FALSE(SignatureVerifier::FromPublicKeyPem({data, static_cast<std::size_t>(size)}));
}

}  // namespace
}  // namespace kzr::base

#pragma once

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace Veilpath::testing {

// An Ed25519 key pair made for one test: writes the public key as PEM and
// signs bytes the way the release tooling does.
class TestSigner {
 public:
  TestSigner() : key_(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"), EVP_PKEY_free) {}

  std::string PublicKeyPem() const {
    const std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
    PEM_write_bio_PUBKEY(bio.get(), key_.get());
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<std::size_t>(size));
  }

  void WritePublicKey(const std::filesystem::path& file) const {
    std::ofstream(file, std::ios::binary) << PublicKeyPem();
  }

  std::string Sign(std::string_view content) const {
    const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    std::vector<unsigned char> signature(64);
    std::size_t size = signature.size();
    EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key_.get());
    EVP_DigestSign(context.get(), signature.data(), &size, reinterpret_cast<const unsigned char*>(content.data()),
                   content.size());
    return std::string(signature.begin(), signature.begin() + static_cast<std::ptrdiff_t>(size));
  }

  // Writes the file and its raw signature beside it.
  void WriteSigned(const std::filesystem::path& file, std::string_view content) const {
    std::ofstream(file, std::ios::binary) << content;
    std::filesystem::path signature = file;
    signature += ".sig";
    std::ofstream(signature, std::ios::binary) << Sign(content);
  }

 private:
  std::shared_ptr<EVP_PKEY> key_;
};

}  // namespace Veilpath::testing

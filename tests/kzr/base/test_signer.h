#pragma once

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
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

  // The key kept in a PEM file (0600): read when it is there, else made and
  // written, so that a demo signs with the same key run after run.
  static TestSigner KeptIn(const std::filesystem::path& key_file) {
    if (const std::unique_ptr<FILE, decltype(&std::fclose)> in(std::fopen(key_file.c_str(), "rb"), std::fclose); in) {
      std::shared_ptr<EVP_PKEY> key(PEM_read_PrivateKey(in.get(), nullptr, nullptr, nullptr), EVP_PKEY_free);
      if (key && EVP_PKEY_get_id(key.get()) == EVP_PKEY_ED25519) return TestSigner(std::move(key));
    }
    TestSigner made;
    const int fd = ::open(key_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (const std::unique_ptr<FILE, decltype(&std::fclose)> out(fd >= 0 ? ::fdopen(fd, "wb") : nullptr, std::fclose);
        out) {
      PEM_write_PrivateKey(out.get(), made.key_.get(), nullptr, nullptr, 0, nullptr, nullptr);
    } else if (fd >= 0) {
      ::close(fd);
    }
    return made;
  }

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
  explicit TestSigner(std::shared_ptr<EVP_PKEY> key) : key_(std::move(key)) {}

  std::shared_ptr<EVP_PKEY> key_;
};

}  // namespace Veilpath::testing

#pragma once

#include <openssl/types.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// Signature checks of files the product ships or downloads (signed
// configuration, driver certificate, set-up program).
//
// Format: Ed25519 over the file's exact bytes. The signature is detached, in
// the file named like the checked one with ".sig" appended ("veilpath.cfg.sig"),
// holding either the 64 raw signature bytes or their base64 text (surrounding
// white space allowed). The public key is a PEM "PUBLIC KEY" (SubjectPublicKeyInfo)
// in the program folder: "keys/veilpath-sign.pub".
//
// Making a key and a signature with the openssl tool:
//   openssl genpkey -algorithm ed25519 -out sign.key
//   openssl pkey -in sign.key -pubout -out veilpath-sign.pub
//   openssl pkeyutl -sign -rawin -inkey sign.key -in veilpath.cfg -out veilpath.cfg.sig
namespace kzr::base {

inline constexpr std::size_t kSignatureSize = 64;

std::filesystem::path SignatureFileOf(const std::filesystem::path& file);
std::filesystem::path DefaultPublicKeyFile();

class SignatureVerifier {
 public:
  // Empty when the file is missing or holds no Ed25519 public key.
  static std::optional<SignatureVerifier> FromPublicKeyFile(const std::filesystem::path& key_file);
  static std::optional<SignatureVerifier> FromPublicKeyPem(std::string_view pem);

  bool Verify(std::span<const std::uint8_t> content, std::span<const std::uint8_t> signature) const;
  // Checks content already in memory against the signature file of `file`, so
  // that the caller goes on to use exactly the bytes that were checked.
  bool VerifyDetached(std::span<const std::uint8_t> content, const std::filesystem::path& file) const;
  // The file and its signature file by name; a link or a FIFO at either name fails the check.
  bool VerifyFile(const std::filesystem::path& file) const;
  // A file and its signature through descriptors the caller holds: the check
  // binds to the file the caller goes on to use, whatever its name leads to.
  bool VerifyOpenFile(int file, int signature) const;

 private:
  explicit SignatureVerifier(std::shared_ptr<EVP_PKEY> key) : key_(std::move(key)) {}
  // Raw 64 bytes or their base64 text, as a ".sig" file holds them.
  bool VerifyText(std::span<const std::uint8_t> content, const std::string& signature_text) const;

  std::shared_ptr<EVP_PKEY> key_;
};

}  // namespace kzr::base

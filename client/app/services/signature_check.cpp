/*
 * Checks files against one public key: its path is fixed at construction, its content read anew by
 * each call. The three checks differ in how the data arrives: by path, through open descriptors,
 * or as an ini file to load. A key that cannot be loaded fails the check.
 */
#include "client/app/services/signature_check.h"

#include "kzr/base/signature.h"
#include "platform/os/utf8.h"

#include <utility>

SignatureCheck::SignatureCheck(std::filesystem::path public_key_file)
    : public_key_file_(public_key_file.empty() ? kzr::base::DefaultPublicKeyFile() : std::move(public_key_file)) {}

bool SignatureCheck::VerifyFile(const std::filesystem::path& file) const {
  // The key is read for every check: a key the installer replaced counts at once.
  const auto verifier = kzr::base::SignatureVerifier::FromPublicKeyFile(public_key_file_);
  return verifier && verifier->VerifyFile(file);
}

// Descriptors tie the check to the files the caller opened, even if their paths are replaced
// meanwhile.
bool SignatureCheck::VerifyOpenFile(int file, int signature) const {
  const auto verifier = kzr::base::SignatureVerifier::FromPublicKeyFile(public_key_file_);
  return verifier && verifier->VerifyOpenFile(file, signature);
}

std::uint32_t SignatureCheck::LoadSigned(const std::filesystem::path& file,
                                         kzr::settings::SignedCustomFile& out) const {
  const auto verifier = kzr::base::SignatureVerifier::FromPublicKeyFile(public_key_file_);
  // Returns before the load, so out stays as the caller passed it.
  if (!verifier) return kzr::settings::kFileInvalid;
  return kzr::settings::SignedCustomFile::Load(platform::os::WideFromUtf8(file.string()), *verifier, out);
}

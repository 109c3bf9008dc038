#pragma once

#include "kzr/settings/signed_custom_file.h"

#include <cstdint>
#include <filesystem>

// The check every downloaded file passes before it is used or run: its
// detached Ed25519 signature under the product's public key.
class SignatureCheck {
 public:
  // Empty: the program folder's key ("keys/veilpath-sign.pub").
  explicit SignatureCheck(std::filesystem::path public_key_file = {});

  // The file and its ".sig" beside it (neither a link nor a FIFO); false
  // without a usable key.
  [[nodiscard]] bool VerifyFile(const std::filesystem::path& file) const;
  // The same through descriptors of the file and its ".sig" the caller holds.
  [[nodiscard]] bool VerifyOpenFile(int file, int signature) const;
  // A signed ini file read once and checked over the bytes read (0; 2 when
  // missing; 1006 when the check fails).
  std::uint32_t LoadSigned(const std::filesystem::path& file, kzr::settings::SignedCustomFile& out) const;

 private:
  std::filesystem::path public_key_file_;
};

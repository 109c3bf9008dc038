#pragma once

#include "kzr/base/signature.h"
#include "kzr/settings/ini_document.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace kzr::settings {

// A signed ini file (the signed configuration) read once into memory: the
// signature is checked over those bytes and the same bytes are parsed, so a
// change of the file after the check can never reach a reader.
class SignedCustomFile {
 public:
  // Checks `content` (the file's bytes as read) for `file`.
  using Verifier = std::function<bool(std::span<const std::uint8_t> content, const std::filesystem::path& file)>;

  // 0; 2 when the file is missing; 1006 when its signature check fails; 13 when
  // it is larger than an ini file may be; another read error as it came.
  static std::uint32_t Load(const std::wstring& file, const Verifier& verifier, SignedCustomFile& out);
  static std::uint32_t Load(const std::wstring& file, const kzr::base::SignatureVerifier& verifier,
                            SignedCustomFile& out);
  // With the program folder's public key ("keys/veilpath-sign.pub").
  static std::uint32_t Load(const std::wstring& file, SignedCustomFile& out);

  // As GetPropertyFromCustomFile, over the checked content.
  std::wstring Get(std::wstring_view section, std::wstring_view key, std::wstring_view fallback) const;
  std::uint32_t Get(std::wstring_view section, std::wstring_view key, std::int64_t fallback, std::int64_t& out) const;

 private:
  IniDocument document_;
};

inline constexpr std::uint32_t kFileInvalid = 1006;

}  // namespace kzr::settings

/*
 * Loads an ini file only if a verifier accepts its bytes, then answers lookups from memory. The
 * three Load forms narrow down to the first one, which reads, verifies and parses in that order;
 * the others just supply the verifier.
 */
#include "kzr/settings/signed_custom_file.h"

#include "kzr/base/win32_error.h"
#include "kzr/settings/property.h"
#include "platform/os/utf8.h"
#include "platform/registry/safe_file.h"

namespace kzr::settings {

namespace win32 = kzr::win32;

std::uint32_t SignedCustomFile::Load(const std::wstring& file, const Verifier& verifier, SignedCustomFile& out) {
  const auto path = platform::os::PathFromWide(file);
  std::string content;
  // A file in a missing folder is a missing file too.
  if (const auto error = platform::registry::ReadWholeFile(path, kMaxIniFile, content)) {
    return error == std::errc::not_a_directory ? win32::kFileNotFound : win32::FromError(error);
  }
  const std::span bytes(reinterpret_cast<const std::uint8_t*>(content.data()), content.size());
  // An empty std::function counts as a failed check, since calling it would throw. The out object
  // is first touched after this line, so a failed load leaves its earlier content in place.
  if (!verifier || !verifier(bytes, path)) return kFileInvalid;
  out.document_ = IniDocument::Parse(content);
  return win32::kSuccess;
}

std::uint32_t SignedCustomFile::Load(const std::wstring& file, const kzr::base::SignatureVerifier& verifier,
                                     SignedCustomFile& out) {
  // The lambda may capture the verifier by reference because it is called only while this Load
  // runs.
  return Load(
      file,
      [&](std::span<const std::uint8_t> content, const std::filesystem::path& path) {
        return verifier.VerifyDetached(content, path);
      },
      out);
}

std::uint32_t SignedCustomFile::Load(const std::wstring& file, SignedCustomFile& out) {
  const auto verifier = kzr::base::SignatureVerifier::FromPublicKeyFile(kzr::base::DefaultPublicKeyFile());
  // When no verifier can be made from the key file, the result is the same code as for a failed
  // signature check.
  if (!verifier) return kFileInvalid;
  return Load(file, *verifier, out);
}

std::wstring SignedCustomFile::Get(std::wstring_view section, std::wstring_view key, std::wstring_view fallback) const {
  return document_.Text(section, key, fallback);
}

std::uint32_t SignedCustomFile::Get(std::wstring_view section, std::wstring_view key, std::int64_t fallback,
                                    std::int64_t& out) const {
  return document_.Number(section, key, fallback, out);
}

}  // namespace kzr::settings

#pragma once

#include "kzr/settings/ini_document.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// The section "Deployment" of the program folder's product defaults file
// ("veilpath.defaults.ini", written only by the installer): where the
// deployment's remote parties are, for the service and the client alike. A
// value that is not of its kind leaves the caller's built-in one in place.
namespace kzr::settings {

inline constexpr wchar_t kDeploymentSection[] = L"Deployment";

// A host name by RFC 1123: at most 253 characters in dot-separated labels of
// 1 to 63 letters, digits and hyphens, no label starting or ending with a
// hyphen. (A dotted IPv4 address passes as well.)
bool IsValidHostName(std::wstring_view host);

class DeploymentSection {
 public:
  explicit DeploymentSection(std::string_view ini_text);
  // The product defaults file; an empty section when it is missing or cannot be read.
  static DeploymentSection Load(const std::filesystem::path& defaults_file);
  static DeploymentSection Load();

  // A host name (IsValidHostName).
  void Host(std::wstring_view key, std::wstring& out) const;
  // 1 to 65535.
  void Port(std::wstring_view key, std::uint16_t& out) const;
  // An absolute path on one line.
  void AbsolutePath(std::wstring_view key, std::wstring& out) const;
  // Printable ASCII without blanks, at most `max_length` characters.
  void Token(std::wstring_view key, std::wstring& out, std::size_t max_length) const;

 private:
  std::optional<std::wstring> Value(std::wstring_view key) const;

  IniDocument document_;
};

}  // namespace kzr::settings

/*
 * Reads typed settings from one ini section over values the caller has already filled in. The text
 * is parsed once at construction, and each reader then looks its key up, checks the value and
 * assigns the out parameter only when the check passes. A missing key, an empty value and a
 * malformed one look the same to the caller: the out parameter keeps what it held, so it must be
 * set beforehand.
 */
#include "kzr/settings/deployment_section.h"

#include "kzr/settings/property.h"
#include "platform/registry/safe_file.h"

#include <algorithm>

namespace kzr::settings {
namespace {

constexpr std::size_t kMaxHostLength = 253;
constexpr std::size_t kMaxLabelLength = 63;

bool IsLabelCharacter(wchar_t c) {
  return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') || c == L'-';
}

bool IsValidLabel(std::wstring_view label) {
  // The empty test comes first because front() and back() below need at least one character.
  if (label.empty() || label.size() > kMaxLabelLength) return false;
  if (label.front() == L'-' || label.back() == L'-') return false;
  return std::all_of(label.begin(), label.end(), IsLabelCharacter);
}

}  // namespace

bool IsValidHostName(std::wstring_view host) {
  if (host.empty() || host.size() > kMaxHostLength) return false;
  std::size_t start = 0;
  // Runs once per label. "a..b" has an empty second label and "a." an empty last one, so both are
  // refused.
  while (true) {
    const auto dot = host.find(L'.', start);
    if (!IsValidLabel(host.substr(start, dot == std::wstring_view::npos ? std::wstring_view::npos : dot - start))) {
      return false;
    }
    if (dot == std::wstring_view::npos) return true;
    start = dot + 1;
  }
}

DeploymentSection::DeploymentSection(std::string_view ini_text) : document_(IniDocument::Parse(ini_text)) {}

DeploymentSection DeploymentSection::Load(const std::filesystem::path& defaults_file) {
  std::string text;
  // After a read error the text is emptied, so the document has no sections and each reader leaves
  // its out value alone.
  if (platform::registry::ReadWholeFile(defaults_file, kMaxIniFile, text)) text.clear();
  return DeploymentSection(text);
}

DeploymentSection DeploymentSection::Load() { return Load(PropertyStoreFile(PropertyStore::kProductDefaults)); }

void DeploymentSection::Host(std::wstring_view key, std::wstring& out) const {
  if (const auto value = Value(key); value && IsValidHostName(*value)) out = *value;
}

void DeploymentSection::Port(std::wstring_view key, std::uint16_t& out) const {
  std::int64_t number = 0;
  // A missing key also gives result 0, with the fallback 0, which the range test then drops just
  // as it drops 70000.
  if (document_.Number(kDeploymentSection, key, 0, number) == 0 && number > 0 && number <= 65535) {
    out = static_cast<std::uint16_t>(number);
  }
}

void DeploymentSection::AbsolutePath(std::wstring_view key, std::wstring& out) const {
  const auto value = Value(key);
  // Tested on the text itself: a path made from text that is no valid
  // Unicode throws in the locale's conversion.
  if (value && value->starts_with(L'/') &&
      value->find_first_of(std::wstring_view(L"\r\n\0", 3)) == std::wstring::npos) {
    out = *value;
  }
}

void DeploymentSection::Token(std::wstring_view key, std::wstring& out, std::size_t max_length) const {
  const auto value = Value(key);
  if (value && value->size() <= max_length &&
      std::all_of(value->begin(), value->end(), [](wchar_t c) { return c > L' ' && c < 0x7F; })) {
    out = *value;
  }
}

std::optional<std::wstring> DeploymentSection::Value(std::wstring_view key) const {
  // The empty fallback makes "Key=" equal to a missing key, so an empty entry cannot blank a
  // built-in value.
  std::wstring value = document_.Text(kDeploymentSection, key, L"");
  if (value.empty()) return std::nullopt;
  return value;
}

}  // namespace kzr::settings

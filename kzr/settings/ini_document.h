#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kzr::settings {

// Settings files are small; a larger one is refused rather than read.
inline constexpr std::size_t kMaxIniFile = 4u << 20;

// An ini file held as its lines, so that a change rewrites one line and keeps
// every other section, key, comment and blank line as it was. Text is UTF-8
// (a byte-order mark is skipped and kept). Section and key names compare
// without case; the first occurrence of a section or key is the one used.
// Lines starting with ';' or '#' are comments. A value is the text after the
// first '=', without surrounding blanks and without one pair of enclosing quotes.
class IniDocument {
 public:
  static IniDocument Parse(std::string_view text);
  std::string Serialize() const;

  std::optional<std::string> Find(std::string_view section, std::string_view key) const;
  // 87 when the section, key or value could not be read back as written
  // (a line break, NUL, ']' in a section, '=' in a key, surrounding blanks).
  std::uint32_t Set(std::string_view section, std::string_view key, std::string_view value);

  // The stored text, or the default when the section or key is missing.
  std::wstring Text(std::wstring_view section, std::wstring_view key, std::wstring_view fallback) const;
  // The stored signed decimal number, or the default when the section or key is
  // missing; 13 (default given) when the text is not a number in range.
  std::uint32_t Number(std::wstring_view section, std::wstring_view key, std::int64_t fallback,
                       std::int64_t& out) const;

 private:
  std::vector<std::string> lines_;
  std::string line_end_ = "\n";
  bool byte_order_mark_ = false;
};

}  // namespace kzr::settings

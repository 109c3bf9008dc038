/*
 * Parses ini text into lines, looks entries up, and changes or adds one entry at a time. Parse
 * strips the line ends and Serialize puts them back. Find and Set walk the lines with the same
 * SectionOf and EntryOf helpers, so an entry that Set writes is one that Find recognises. Text and
 * Number convert their wide names to UTF-8 and build on Find.
 */
#include "kzr/settings/ini_document.h"

#include "kzr/base/win32_error.h"
#include "platform/os/utf8.h"

#include <algorithm>
#include <charconv>

namespace kzr::settings {
namespace {

namespace win32 = kzr::win32;
using platform::os::Utf8FromWide;
using platform::os::WideFromUtf8;

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
// A CR left before the line end (a line of "\r\r\n", or of "\r\n" in a file of
// "\n" lines) is a blank too, so that a rewrite, which writes one line end of
// the file's kind, changes no value.
constexpr std::string_view kBlanks = " \t\r";

// The result is a view into the argument. The early return handles blank text, where substr with a
// start of npos would throw.
std::string_view Trim(std::string_view text) {
  const auto first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

// Folds ASCII letters only, whatever the locale; bytes of other UTF-8 letters must match exactly.
bool EqualNoCase(std::string_view a, std::string_view b) {
  const auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return std::ranges::equal(a, b, [&](char x, char y) { return fold(x) == fold(y); });
}

// Text after the first ']' is ignored, so "[ Main ] x" names "Main". A line with '[' but no ']' is
// no section, and EntryOf passes over it too.
std::optional<std::string_view> SectionOf(std::string_view line) {
  line = Trim(line);
  if (line.empty() || line.front() != '[') return std::nullopt;
  const auto close = line.find(']');
  if (close == std::string_view::npos) return std::nullopt;
  return Trim(line.substr(1, close - 1));
}

struct Entry {
  std::string_view key;
  std::string_view value;
};

// Both views point into the given line. "a = b=c" gives key "a" and value "b=c"; a ';' after the
// '=' belongs to the value.
std::optional<Entry> EntryOf(std::string_view line) {
  line = Trim(line);
  if (line.empty() || line.front() == ';' || line.front() == '#' || line.front() == '[') return std::nullopt;
  const auto equals = line.find('=');
  if (equals == std::string_view::npos) return std::nullopt;
  return Entry{Trim(line.substr(0, equals)), Trim(line.substr(equals + 1))};
}

// The size test keeps a lone quote character from counting as both the opening and the closing
// one.
std::string_view Unquote(std::string_view value) {
  const bool quoted =
      value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front();
  return quoted ? value.substr(1, value.size() - 2) : value;
}

bool HasLineBreakOrNul(std::string_view text) { return text.find_first_of(std::string_view("\r\n\0", 3)) != text.npos; }

}  // namespace

IniDocument IniDocument::Parse(std::string_view text) {
  IniDocument document;
  if (text.starts_with(kByteOrderMark)) {
    document.byte_order_mark_ = true;
    text.remove_prefix(kByteOrderMark.size());
  }
  // The first line break decides the line end for the whole document, so a file with mixed ends is
  // written back with one kind.
  const auto first_break = text.find('\n');
  if (first_break != std::string_view::npos && first_break > 0 && text[first_break - 1] == '\r') {
    document.line_end_ = "\r\n";
  }
  // "a\n" gives one line and "a\n\nb" gives three. Serialize ends each line, the last included, so
  // a missing final line break is added on writing.
  while (!text.empty()) {
    const auto newline = text.find('\n');
    std::string_view line = text.substr(0, newline);
    if (line.ends_with('\r')) line.remove_suffix(1);
    document.lines_.emplace_back(line);
    text.remove_prefix(newline == std::string_view::npos ? text.size() : newline + 1);
  }
  return document;
}

std::string IniDocument::Serialize() const {
  std::string out(byte_order_mark_ ? kByteOrderMark : "");
  for (const auto& line : lines_) out += line + line_end_;
  return out;
}

std::optional<std::string> IniDocument::Find(std::string_view section, std::string_view key) const {
  bool inside = false;
  bool seen = false;
  for (const auto& line : lines_) {
    if (const auto name = SectionOf(line)) {
      if (inside) return std::nullopt;  // Only the first section of that name counts.
      inside = !seen && EqualNoCase(*name, section);
      seen = seen || inside;
      continue;
    }
    if (!inside) continue;
    if (const auto entry = EntryOf(line); entry && EqualNoCase(entry->key, key))
      return std::string(Unquote(entry->value));
  }
  return std::nullopt;
}

std::uint32_t IniDocument::Set(std::string_view section, std::string_view key, std::string_view value) {
  const bool bad_section = section.empty() || Trim(section) != section || HasLineBreakOrNul(section) ||
                           section.find(']') != std::string_view::npos;
  const bool bad_key = key.empty() || Trim(key) != key || HasLineBreakOrNul(key) || key.find('=') != key.npos ||
                       key.front() == ';' || key.front() == '#' || key.front() == '[';
  // All checks come before the first change, so a refused call leaves the document as it was.
  if (bad_section || bad_key || HasLineBreakOrNul(value)) return win32::kInvalidParameter;
  // Quotes keep blanks at either end, and quotes that are part of the value.
  const bool quote = Trim(value) != value || Unquote(value) != value;
  const std::string stored = quote ? "\"" + std::string(value) + "\"" : std::string(value);

  std::optional<std::size_t> section_line;
  std::size_t insert_at = lines_.size();
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    if (const auto name = SectionOf(lines_[i])) {
      // The next header of whatever name ends the search, as it does in Find.
      if (section_line) break;
      // With the insert position right below the header, a section without entries gets its first
      // key there.
      if (EqualNoCase(*name, section)) section_line = insert_at = i + 1;
      continue;
    }
    if (!section_line) continue;
    if (const auto entry = EntryOf(lines_[i]); entry && EqualNoCase(entry->key, key)) {
      // The key is a view into the line being replaced; the new string is complete before the
      // assignment overwrites that line.
      lines_[i] = std::string(entry->key) + "=" + stored;  // The key keeps its spelling.
      return win32::kSuccess;
    }
    // New keys go after the section's last non-blank line.
    if (!Trim(lines_[i]).empty()) insert_at = i + 1;
  }
  if (!section_line) {
    if (!lines_.empty() && !Trim(lines_.back()).empty()) lines_.emplace_back();
    lines_.push_back("[" + std::string(section) + "]");
    insert_at = lines_.size();
  }
  // With the lines "[A]", "x=1", "", "[B]", a new key for A goes in at index 2, ahead of the blank
  // line.
  lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(insert_at), std::string(key) + "=" + stored);
  return win32::kSuccess;
}

std::wstring IniDocument::Text(std::wstring_view section, std::wstring_view key, std::wstring_view fallback) const {
  const auto found = Find(Utf8FromWide(section), Utf8FromWide(key));
  // A key that exists with an empty value gives empty text, not the fallback.
  return found ? WideFromUtf8(*found) : std::wstring(fallback);
}

std::uint32_t IniDocument::Number(std::wstring_view section, std::wstring_view key, std::int64_t fallback,
                                  std::int64_t& out) const {
  out = fallback;
  const auto found = Find(Utf8FromWide(section), Utf8FromWide(key));
  if (!found) return win32::kSuccess;
  std::string_view text = Trim(*found);
  // from_chars takes a leading '-' but no '+', so one plus is dropped here. "+5" reads as 5, while
  // "+-5" keeps its plus and fails below.
  if (text.starts_with('+') && !text.substr(1).starts_with('-')) text.remove_prefix(1);
  std::int64_t number = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  // The whole text must be used up: "12ab" stops at the 'a' and is refused, as is
  // 9223372036854775808, one above the 64-bit range. The out value is still the fallback then.
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return win32::kInvalidData;
  out = number;
  return win32::kSuccess;
}

}  // namespace kzr::settings

/*
 * Holds a registry key's values in memory and turns them into a line-based text and back: a
 * header, a line with the key's name, then one line for each value. Names are percent-encoded and
 * data is written as hex, and the parser splits lines at single spaces, so writer and parser have
 * to change together. Value lookups and file names share one case folding, so a key or value is
 * found whatever the case of its ASCII letters.
 */
#include "platform/registry/key_file.h"

#include "platform/os/hex.h"
#include "platform/os/percent_encoding.h"
#include "platform/os/utf8.h"

#include <algorithm>
#include <charconv>

namespace platform::registry {
namespace {

constexpr std::string_view kHeader = "veilpath-registry-key 1";
// Longest file name that leaves room for the temporary name's prefix and suffix.
constexpr std::size_t kMaxFileName = 220;

// Only ASCII letters fold: 'É' and 'é' stay different, in value names and file names alike.
wchar_t FoldCase(wchar_t c) { return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c - L'A' + L'a') : c; }

std::string PercentEncode(std::wstring_view text) { return platform::os::PercentEncode(os::Utf8FromWide(text)); }

bool PercentDecode(std::string_view text, std::wstring& out) {
  std::string bytes;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      bytes.push_back(text[i]);
      continue;
    }
    // Both digits must be there: "%4" at the end of the text is refused.
    if (i + 2 >= text.size()) return false;
    const int high = platform::os::HexDigitValue(text[i + 1]);
    const int low = platform::os::HexDigitValue(text[i + 2]);
    if (high < 0 || low < 0) return false;
    bytes.push_back(static_cast<char>(high << 4 | low));
    i += 2;
  }
  out = os::WideFromUtf8(bytes);
  return true;
}

std::string HexEncode(const std::vector<std::uint8_t>& data) {
  // The mark keeps the field from being empty: "value 1 @ " would split into three fields, and
  // ParseValueLine wants four.
  if (data.empty()) return "-";
  return platform::os::HexFromBytes(data);
}

bool HexDecode(std::string_view text, std::vector<std::uint8_t>& out) {
  out.clear();
  if (text == "-") return true;
  auto bytes = text.empty() ? std::nullopt : platform::os::BytesFromHex(text);
  if (!bytes) return false;
  out = std::move(*bytes);
  return true;
}

// Splits a line into space-separated fields.
std::vector<std::string_view> Fields(std::string_view line) {
  std::vector<std::string_view> fields;
  while (!line.empty()) {
    const auto space = line.find(' ');
    fields.push_back(line.substr(0, space));
    if (space == std::string_view::npos) break;
    line.remove_prefix(space + 1);
  }
  return fields;
}

bool ParseValueLine(const std::vector<std::string_view>& fields, NamedValue& out) {
  if (fields.size() != 4 || fields[0] != "value") return false;
  std::uint32_t type = 0;
  const auto [end, error] = std::from_chars(fields[1].data(), fields[1].data() + fields[1].size(), type);
  // The whole field has to be the number: "1x" leaves `end` at the x, and a number too large for
  // 32 bits sets the error.
  if (error != std::errc() || end != fields[1].data() + fields[1].size() || !IsKnownValueType(type)) return false;
  out.value.type = static_cast<ValueType>(type);
  if (fields[2] == "@") {
    out.name.clear();
  } else if (!PercentDecode(fields[2], out.name)) {
    return false;
  }
  return HexDecode(fields[3], out.value.data);
}

}  // namespace

bool EqualNoCase(std::wstring_view a, std::wstring_view b) {
  return std::ranges::equal(a, b, [](wchar_t x, wchar_t y) { return FoldCase(x) == FoldCase(y); });
}

// The pointer goes into `values`, so a later Set that adds a value, or an Erase, can leave it
// dangling.
const NamedValue* KeyContents::Find(std::wstring_view name) const {
  const auto found = std::ranges::find_if(values, [&](const NamedValue& v) { return EqualNoCase(v.name, name); });
  return found == values.end() ? nullptr : &*found;
}

void KeyContents::Set(std::wstring_view name, Value value) {
  const auto found = std::ranges::find_if(values, [&](const NamedValue& v) { return EqualNoCase(v.name, name); });
  if (found != values.end()) {
    // The name keeps the spelling it was created with, as on Windows.
    found->value = std::move(value);
    return;
  }
  values.push_back(NamedValue{std::wstring(name), std::move(value)});
}

bool KeyContents::Erase(std::wstring_view name) {
  return std::erase_if(values, [&](const NamedValue& v) { return EqualNoCase(v.name, name); }) != 0;
}

std::string SerializeKey(const KeyContents& contents) {
  std::string out(kHeader);
  out += "\nkey " + PercentEncode(contents.key) + "\n";
  for (const auto& [name, value] : contents.values) {
    out += "value " + std::to_string(static_cast<std::uint32_t>(value.type)) + " ";
    out += name.empty() ? "@" : PercentEncode(name);
    out += " " + HexEncode(value.data) + "\n";
  }
  return out;
}

// The first line must equal the header, the second names the key and each later one is a value.
// Empty text succeeds with empty contents. After a failure `out` may still hold what was read
// before the bad line.
std::error_code ParseKey(std::string_view text, KeyContents& out) {
  out = KeyContents{};
  if (text.empty()) return {};
  std::size_t line_number = 0;
  while (!text.empty()) {
    const auto newline = text.find('\n');
    const std::string_view line = text.substr(0, newline);
    // The last line may end without a newline; an empty line between others is an error.
    text.remove_prefix(newline == std::string_view::npos ? text.size() : newline + 1);
    const auto fields = Fields(line);
    bool good = false;
    if (line_number == 0) {
      good = line == kHeader;
    } else if (line_number == 1) {
      good = fields.size() == 2 && fields[0] == "key" && PercentDecode(fields[1], out.key);
    } else {
      NamedValue value;
      good = ParseValueLine(fields, value);
      if (good) out.values.push_back(std::move(value));
    }
    if (!good) return RegistryError::kCorruptKey;
    ++line_number;
  }
  // A header alone names no key.
  if (line_number < 2) return RegistryError::kCorruptKey;
  return {};
}

// Backslashes at both ends are dropped and letters folded, so "\App\" and "app" give the same
// name. `out` is written only on success.
std::error_code KeyFileName(std::wstring_view key, std::string& out) {
  while (!key.empty() && key.front() == L'\\') key.remove_prefix(1);
  while (!key.empty() && key.back() == L'\\') key.remove_suffix(1);
  if (key.empty() || key.find(L'\0') != std::wstring_view::npos || key.find(L"\\\\") != std::wstring_view::npos) {
    return std::make_error_code(std::errc::invalid_argument);
  }
  std::wstring folded(key);
  std::ranges::transform(folded, folded.begin(), FoldCase);
  std::string name = PercentEncode(folded) + ".key";
  // The limit applies to the encoded name with its ".key", not to the key as given.
  if (name.size() > kMaxFileName) return std::make_error_code(std::errc::invalid_argument);
  out = std::move(name);
  return {};
}

}  // namespace platform::registry

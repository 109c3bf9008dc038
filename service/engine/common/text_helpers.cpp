/*
 * Small helpers for encoding bytes as text and for searching, comparing and cutting strings. They
 * share no state and depend on no call order. Both ReplaceAll overloads run the same template, so
 * narrow and wide text follow the same rules.
 */
#include "service/engine/common/text_helpers.h"

#include <algorithm>
#include <cctype>

namespace Veilpath {
namespace {

template <typename Text, typename View>
void ReplaceAllIn(Text& text, View from, View to) {
  // An empty search text matches at every position, so the loop below would not end.
  if (from.empty()) return;
  // The search resumes after the inserted text, so a replacement containing the search text is not
  // replaced again: "a" to "aa" turns "aba" into "aabaa".
  for (std::size_t pos = text.find(from); pos != Text::npos; pos = text.find(from, pos + to.size())) {
    text.replace(pos, from.size(), to);
  }
}

}  // namespace

std::string Base64Encode(std::string_view bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (std::size_t pos = 0; pos < bytes.size(); pos += 3) {
    const std::size_t count = std::min<std::size_t>(3, bytes.size() - pos);
    std::uint32_t group = 0;
    for (std::size_t i = 0; i < 3; ++i) {
      const std::uint32_t byte = i < count ? static_cast<unsigned char>(bytes[pos + i]) : 0u;
      group = (group << 8) | byte;
    }
    for (std::size_t i = 0; i < 4; ++i) {
      // A group of count bytes fills count + 1 characters and the rest is padding. The single byte
      // "M" makes the group 0x4D0000, whose first two six-bit parts are 19 and 16, giving "TQ==".
      out.push_back(i <= count ? kAlphabet[(group >> (18 - 6 * i)) & 0x3F] : '=');
    }
  }
  return out;
}

std::string HardwareIdToHex(std::span<const std::uint8_t, 32> id, bool lower_case) {
  const char* digits = lower_case ? "0123456789abcdef" : "0123456789ABCDEF";
  std::string out;
  out.reserve(id.size() * 2);
  for (const std::uint8_t byte : id) {
    out.push_back(digits[byte >> 4]);
    out.push_back(digits[byte & 0x0F]);
  }
  return out;
}

std::string BytesToString(std::span<const std::uint8_t> bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (const std::uint8_t byte : bytes) out.push_back(static_cast<char>(byte));
  return out;
}

void ReplaceAll(std::string& text, std::string_view from, std::string_view to) { ReplaceAllIn(text, from, to); }

void ReplaceAll(std::wstring& text, std::wstring_view from, std::wstring_view to) { ReplaceAllIn(text, from, to); }

// Looks for a whole line, not a part of one, and accepts both LF and CR LF endings. A final line
// feed starts no further line, so an empty line is not found in "a\n" but is in "a\n\n".
bool HasLine(std::wstring_view output, std::wstring_view line) {
  while (!output.empty()) {
    const auto end = std::min(output.find(L'\n'), output.size());
    std::wstring_view candidate = output.substr(0, end);
    if (candidate.ends_with(L'\r')) candidate.remove_suffix(1);
    if (candidate == line) return true;
    // The last line may lack a line feed; clamping to the size then empties the view instead of
    // removing too much.
    output.remove_prefix(std::min(end + 1, output.size()));
  }
  return false;
}

int CompareNoCase(std::string_view a, std::string_view b) {
  const std::size_t common = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < common; ++i) {
    // tolower is undefined for negative values other than EOF, so bytes from 0x80 up must pass
    // through unsigned char.
    const int left = std::tolower(static_cast<unsigned char>(a[i]));
    const int right = std::tolower(static_cast<unsigned char>(b[i]));
    if (left != right) return left < right ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  // With an equal common part the shorter text sorts first: "ab" comes before "ABC".
  return a.size() < b.size() ? -1 : 1;
}

std::wstring SplitPathAtLastSeparator(std::wstring_view path) {
  std::size_t separator = path.rfind(L'\\');
  // A slash counts only when there is no backslash at all, so "a\b/c" gives "b/c". A path ending
  // in the chosen separator gives an empty text.
  if (separator == std::wstring_view::npos) separator = path.rfind(L'/');
  if (separator == std::wstring_view::npos) return std::wstring(path);
  return std::wstring(path.substr(separator + 1));
}

}  // namespace Veilpath

/*
 * Converts string tables between source text, strings by id and binary blocks. ParseStringTable
 * and then BuildStringBlocks run when the resource table is generated, and ReadBlockString takes a
 * single string back out of a block. Writer and reader must agree on the layout: a block stores no
 * offsets, so a string is found by walking over the lengths of those before it.
 */
#include "client/browser/string_block.h"

#include "platform/os/utf8.h"

#include <charconv>

namespace kzr::common_ui {
namespace {

constexpr std::size_t kMaxUnits = 0xFFFF;

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\r')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

std::optional<std::string> Unescaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      out.push_back(text[i]);
      continue;
    }
    if (++i == text.size()) return std::nullopt;
    switch (text[i]) {
      case 'n': out.push_back('\n'); break;
      case 't': out.push_back('\t'); break;
      case '\\': out.push_back('\\'); break;
      default: return std::nullopt;
    }
  }
  return out;
}

}  // namespace

std::optional<std::wstring> ReadBlockString(std::span<const std::uint8_t> block, std::uint32_t index) {
  if (index >= kStringsPerBlock) return std::nullopt;
  std::size_t at = 0;
  for (std::uint32_t i = 0;; ++i) {
    // The subtraction cannot wrap, since at only advances over bytes already checked to be there.
    // The same holds for the text check below.
    if (block.size() - at < 2) return std::nullopt;
    const std::size_t units = static_cast<std::size_t>(block[at] | (block[at + 1] << 8));
    at += 2;
    if (block.size() - at < units * 2) return std::nullopt;
    if (i == index) return platform::os::WideFromUtf16Le(block.subspan(at, units * 2));
    at += units * 2;
  }
}

std::map<std::uint16_t, std::vector<std::uint8_t>> BuildStringBlocks(
    const std::map<std::uint32_t, std::wstring>& strings) {
  std::map<std::uint16_t, std::map<std::uint32_t, std::string>> by_block;
  for (const auto& [id, text] : strings) {
    if (id > kMaxStringId) continue;
    // Id 37 goes to block 37 / 16 + 1 = 3, index 5.
    by_block[StringBlockOf(id)][id % kStringsPerBlock] = platform::os::Utf16LeFromWide(text);
  }
  std::map<std::uint16_t, std::vector<std::uint8_t>> blocks;
  for (const auto& [block, texts] : by_block) {
    std::vector<std::uint8_t>& bytes = blocks[block];
    // Absent strings are written too, as a zero length, or the reader would count to the wrong
    // string. With id 37 alone, block 3 has five zero lengths, the text, then ten more.
    for (std::uint32_t index = 0; index < kStringsPerBlock; ++index) {
      const auto found = texts.find(index);
      const std::string utf16 = found == texts.end() ? std::string() : found->second;
      // The length field has 16 bits. ParseStringTable refuses longer texts, so the cut concerns
      // maps built elsewhere.
      const std::size_t units = std::min(utf16.size() / 2, kMaxUnits);
      bytes.push_back(static_cast<std::uint8_t>(units & 0xFF));
      bytes.push_back(static_cast<std::uint8_t>(units >> 8));
      bytes.insert(bytes.end(), utf16.begin(), utf16.begin() + static_cast<std::ptrdiff_t>(units * 2));
    }
  }
  return blocks;
}

StringTable ParseStringTable(std::string_view source) {
  StringTable table;
  std::size_t line_number = 0;
  while (!source.empty()) {
    ++line_number;
    const auto end = source.find('\n');
    const std::string_view line = TrimBlanks(source.substr(0, end));
    source.remove_prefix(end == std::string_view::npos ? source.size() : end + 1);
    if (line.empty() || line.front() == '#') continue;

    // Clears what was parsed so far, so a table with an error carries no strings.
    const auto fail = [&](std::string reason) {
      table.strings.clear();
      table.error = StringTableError{line_number, std::move(reason)};
      return table;
    };
    const auto equals = line.find('=');
    if (equals == std::string_view::npos) return fail("no '='");
    const std::string_view id_text = TrimBlanks(line.substr(0, equals));
    std::uint32_t id = 0;
    const auto [end_of_id, status] = std::from_chars(id_text.data(), id_text.data() + id_text.size(), id);
    // Comparing the end pointer refuses trailing characters, as in "12x", which from_chars alone
    // would accept as 12.
    if (id_text.empty() || status != std::errc() || end_of_id != id_text.data() + id_text.size() || id > kMaxStringId) {
      return fail("the id is not a number from 0 to 65535");
    }
    // Blanks are trimmed before escapes are resolved, so a tab written as an escape survives at
    // either end. Only the first '=' splits the line: "5 = a=b" gives "a=b".
    const auto text = Unescaped(TrimBlanks(line.substr(equals + 1)));
    if (!text) return fail("unknown escape");
    std::wstring wide = platform::os::WideFromUtf8(*text);
    // Measured after conversion because a character above U+FFFF takes two UTF-16 units.
    if (platform::os::Utf16LeFromWide(wide).size() / 2 > kMaxUnits) return fail("text too long");
    if (!table.strings.emplace(id, std::move(wide)).second) return fail("repeated id");
  }
  return table;
}

}  // namespace kzr::common_ui

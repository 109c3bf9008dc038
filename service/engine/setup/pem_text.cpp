/*
 * Reduces a text to its PEM blocks in one pass over its lines. PemBlocks trims each line and asks
 * ArmorLabel whether it opens or closes a block. What happens next depends on the open label:
 * while it is empty, text between blocks is dropped and a stray END line refuses the text; while
 * it is set, only base64 lines and the END line with the same label pass.
 */
#include "service/engine/setup/pem_text.h"

#include <algorithm>

namespace Veilpath {
namespace {

constexpr std::string_view kDashes = "-----";

std::string_view Trimmed(std::string_view line) {
  constexpr std::string_view kBlanks = " \t\r";
  const auto first = line.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  return line.substr(first, line.find_last_not_of(kBlanks) - first + 1);
}

bool IsLabelCharacter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ' ' || c == '-';
}

bool IsBase64Character(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/' || c == '=';
}

// The label of "-----<word> <label>-----", or nothing.
std::optional<std::string_view> ArmorLabel(std::string_view line, std::string_view word) {
  if (!line.starts_with(kDashes) || !line.ends_with(kDashes)) return std::nullopt;
  // A line of five to nine bytes that gets here is all dashes: the length wraps around, substr
  // clamps it, and the word test below fails.
  line = line.substr(kDashes.size(), line.size() - 2 * kDashes.size());
  if (line.size() <= word.size() + 1 || !line.starts_with(word) || line[word.size()] != ' ') return std::nullopt;
  const std::string_view label = line.substr(word.size() + 1);
  if (!std::ranges::all_of(label, IsLabelCharacter)) return std::nullopt;
  return label;
}

}  // namespace

std::optional<std::string> PemBlocks(std::string_view text) {
  std::string blocks;
  std::string_view open_label;  // labels are never empty
  bool any = false;
  while (!text.empty()) {
    const std::size_t end = std::min(text.find('\n'), text.size());
    const std::string_view line = Trimmed(text.substr(0, end));
    text.remove_prefix(std::min(end + 1, text.size()));
    const auto end_label = ArmorLabel(line, "END");
    if (open_label.empty()) {
      if (end_label) return std::nullopt;
      open_label = ArmorLabel(line, "BEGIN").value_or(std::string_view());
      if (!open_label.empty()) blocks.append(line).push_back('\n');
      continue;
    }
    if (end_label) {
      if (*end_label != open_label) return std::nullopt;
      open_label = {};
      any = true;
    } else if (line.empty() || !std::ranges::all_of(line, IsBase64Character)) {
      // A second BEGIN line or a header such as "Proc-Type: 4,ENCRYPTED" ends here too, as '-' and
      // ':' are not base64 characters.
      return std::nullopt;
    }
    blocks.append(line).push_back('\n');
  }
  if (!open_label.empty() || !any) return std::nullopt;
  return blocks;
}

}  // namespace Veilpath

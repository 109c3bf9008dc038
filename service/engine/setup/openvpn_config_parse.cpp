/*
 * Parses an OpenVPN configuration text into directives, or stops at the first fault with its line
 * number and a reason. The text is cut into lines, each line is checked for length and control
 * characters and then split into words by a state machine. A line that is a lone "<name>" starts
 * an inline block, whose following lines are collected unsplit up to the end tag. The checks must
 * come before the splitting, as IsBlank relies on them.
 */
#include "service/engine/setup/openvpn_config_parse.h"

#include <algorithm>
#include <utility>

namespace Veilpath {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// isspace() as it can occur within a line: vertical tab and form feed are
// refused as control characters before a line is split.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool IsControl(char c) {
  // Without the cast, a byte of 0x80 or more would be negative where char is signed and would pass
  // for a control character. Such bytes are allowed here, so comments and inline blocks may hold
  // them.
  const auto byte = static_cast<unsigned char>(c);
  return (byte < 0x20 && c != '\t' && c != '\r') || byte == 0x7F;
}

bool IsPrintable(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte >= 0x20 && byte < 0x7F;
}

std::string_view WithoutLeadingBlanks(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  return text;
}

// When fault is set, words holds just those finished before it, so the fault has to be looked at
// first.
struct Words {
  std::vector<std::string> words;
  std::optional<std::string> fault;
};

// OpenVPN's own state machine over the line and its line feed.
Words SplitWords(std::string_view line) {
  enum class State { kBetween, kUnquoted, kQuoted, kSingleQuoted };
  Words split;
  State state = State::kBetween;
  bool backslash = false;
  std::string word;
  // The added line feed ends an unquoted last word, so no extra step is needed after the loop.
  const std::string input = std::string(line) + '\n';
  for (std::size_t at = 0; at < input.size(); ++at) {
    const char c = input[at];
    // The backslash is only remembered here and acts on the next character. Within single quotes
    // it is an ordinary character.
    if (!backslash && c == '\\' && state != State::kSingleQuoted) {
      backslash = true;
      continue;
    }
    std::optional<char> out;
    bool done = false;
    switch (state) {
      case State::kBetween:
        if (IsBlank(c)) break;
        if (c == '#' || c == ';') return split;  // even after a backslash
        if (!backslash && c == '"') {
          state = State::kQuoted;
        } else if (!backslash && c == '\'') {
          state = State::kSingleQuoted;
        } else {
          out = c;
          state = State::kUnquoted;
        }
        break;
      case State::kUnquoted:
        // Quotes inside an unquoted word are kept as they are: a"b is one word of three
        // characters.
        if (!backslash && IsBlank(c)) {
          done = true;
        } else {
          out = c;
        }
        break;
      case State::kQuoted:
        // The closing quote ends the word at once, so "" gives an empty word and "a"b gives the
        // two words a and b.
        if (!backslash && c == '"') {
          done = true;
        } else {
          out = c;
        }
        break;
      case State::kSingleQuoted:
        if (c == '\'') {
          done = true;
        } else {
          out = c;
        }
        break;
    }
    // Only a backslash, a double quote or a blank may follow a backslash: C:\\dir gives C:\dir,
    // while C:\dir is a fault.
    if (backslash && out && *out != '\\' && *out != '"' && !IsBlank(*out)) {
      split.fault = "a backslash OpenVPN refuses";
      return split;
    }
    backslash = false;
    if (out) word.push_back(*out);
    if (!done) continue;
    split.words.push_back(std::exchange(word, {}));
    state = State::kBetween;
    if (split.words.size() == kMaxOpenVpnWords) {
      // OpenVPN stops reading the line here.
      const std::string_view rest = WithoutLeadingBlanks(std::string_view(input).substr(at + 1));
      // Blanks or a comment after the last allowed word do no harm; anything else would be dropped
      // silently, so it is a fault.
      if (!rest.empty() && rest.front() != '#' && rest.front() != ';') {
        split.fault = "more than " + std::to_string(kMaxOpenVpnWords) + " words";
      }
      return split;
    }
  }
  // Still being in an unquoted word means the added line feed was escaped and became part of the
  // word.
  if (state == State::kUnquoted) split.fault = "a backslash at the end of a line";
  if (state == State::kQuoted || state == State::kSingleQuoted) split.fault = "a quote without its end";
  return split;
}

// Needs at least one word. "<ca>" alone opens a block, while "<ca> x" is an ordinary directive.
bool OpensInlineBlock(const std::vector<std::string>& words) {
  const std::string& first = words.front();
  return words.size() == 1 && first.size() >= 2 && first.front() == '<' && first.back() == '>';
}

}  // namespace

// The views point into text, which must outlive them. A final line feed adds no empty line: "a\n"
// gives one line, "a\n\nb" three. A carriage return stays on its line.
std::vector<std::string_view> SplitOpenVpnLines(std::string_view text) {
  std::vector<std::string_view> lines;
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

std::optional<std::string> OpenVpnLineFault(std::string_view line) {
  // The line feed counts towards the limit, hence the added one.
  if (line.size() + 1 > kMaxOpenVpnLineBytes) {
    return "a line longer than " + std::to_string(kMaxOpenVpnLineBytes - 1) + " bytes";
  }
  if (std::ranges::any_of(line, IsControl)) return "a control character";
  return std::nullopt;
}

ParsedOpenVpnConfig ParseOpenVpnConfig(std::string_view text) {
  ParsedOpenVpnConfig parsed;
  const auto refuse = [&parsed](std::size_t line, std::string reason) {
    parsed.refusal = OpenVpnConfigRefusal{line, std::move(reason)};
    return std::move(parsed);
  };
  if (text.size() > kMaxOpenVpnConfigBytes) {
    return refuse(0, "longer than " + std::to_string(kMaxOpenVpnConfigBytes) + " bytes");
  }
  const std::vector<std::string_view> lines = SplitOpenVpnLines(text);
  for (std::size_t index = 0; index < lines.size(); ++index) {
    const std::size_t number = index + 1;
    std::string_view line = lines[index];
    if (auto fault = OpenVpnLineFault(line)) return refuse(number, std::move(*fault));
    if (index == 0 && line.starts_with(kByteOrderMark)) line.remove_prefix(kByteOrderMark.size());
    Words split = SplitWords(line);
    if (split.fault) return refuse(number, std::move(*split.fault));
    if (split.words.empty()) continue;
    for (const auto& word : split.words) {
      if (!std::ranges::all_of(word, IsPrintable)) return refuse(number, "a word that is not printable ASCII");
    }
    std::string& first = split.words.front();
    // "--cipher" becomes "cipher", while a bare "--" stays. This precedes the block test, so
    // "--<ca>" opens a block too.
    if (first.size() >= 3 && first.starts_with("--")) first.erase(0, 2);

    OpenVpnDirective directive;
    directive.line = number;
    if (!OpensInlineBlock(split.words)) {
      directive.name = std::move(first);
      directive.parameters.assign(std::make_move_iterator(split.words.begin() + 1),
                                  std::make_move_iterator(split.words.end()));
      parsed.directives.push_back(std::move(directive));
      continue;
    }
    directive.name = first.substr(1, first.size() - 2);
    const std::string end_tag = "</" + directive.name + ">";
    std::string inside;
    bool ended = false;
    // Advances the outer loop's index, so parsing resumes on the line after the end tag.
    while (!ended && ++index < lines.size()) {
      const std::string_view block_line = lines[index];
      if (auto fault = OpenVpnLineFault(block_line)) return refuse(index + 1, std::move(*fault));
      std::string_view rest = WithoutLeadingBlanks(block_line);
      ended = rest.starts_with(end_tag);
      if (!ended) {
        // Block lines are kept unchanged, leading blanks included, and each gets its line feed
        // back.
        inside.append(block_line).push_back('\n');
      } else if (!WithoutLeadingBlanks(rest.substr(end_tag.size())).empty()) {
        return refuse(index + 1, "text after \"" + end_tag + "\"");
      }
    }
    // Reports the line that opened the block, not the end of the text where the search gave up.
    if (!ended) return refuse(number, "\"" + first + "\" without \"" + end_tag + "\"");
    directive.inline_text = std::move(inside);
    parsed.directives.push_back(std::move(directive));
  }
  return parsed;
}

}  // namespace Veilpath

/*
 * Splits and quotes command-line text and handles single arguments. Split and Quote are templates,
 * so the narrow and wide overloads follow the same rules. The two must stay inverse: the
 * backslashes Quote doubles are the ones Split halves, and a change to one needs the matching
 * change in the other.
 */
#include "platform/tools/command_line.h"

#include <algorithm>
#include <cctype>
#include <utility>

namespace platform::tools {
namespace {

template <typename Char>
std::vector<std::basic_string<Char>> Split(std::basic_string_view<Char> line) {
  std::vector<std::basic_string<Char>> arguments;
  std::basic_string<Char> current;
  // Kept apart from `current` being empty, so that "" still yields an empty argument.
  bool in_argument = false;
  bool quoted = false;
  for (std::size_t at = 0; at < line.size();) {
    const Char c = line[at];
    if (!quoted && (c == ' ' || c == '\t')) {
      if (in_argument) arguments.push_back(std::exchange(current, {}));
      in_argument = false;
      ++at;
      continue;
    }
    in_argument = true;
    if (c == '\\') {
      // A run of backslashes has no meaning until the character after it is known. Three and a
      // quote give one backslash and a literal quote; two and a quote give one backslash, and the
      // quote is left for the next turn to toggle `quoted`.
      std::size_t count = 0;
      while (at < line.size() && line[at] == '\\') ++count, ++at;
      if (at < line.size() && line[at] == '"') {
        current.append(count / 2, Char('\\'));
        if (count % 2 == 1) {
          current.push_back(Char('"'));
          ++at;
        }
      } else {
        current.append(count, Char('\\'));
      }
      continue;
    }
    if (c == '"') {
      if (quoted && at + 1 < line.size() && line[at + 1] == '"') {
        current.push_back(Char('"'));
        at += 2;
        continue;
      }
      quoted = !quoted;
      ++at;
      continue;
    }
    current.push_back(c);
    ++at;
  }
  // An unclosed quote is no error: the argument ends with the line.
  if (in_argument) arguments.push_back(std::move(current));
  return arguments;
}

template <typename Char>
std::basic_string<Char> Quote(std::basic_string_view<Char> text) {
  std::basic_string<Char> quoted(1, Char('"'));
  // Backslashes held back until the next character decides whether they are doubled.
  std::size_t backslashes = 0;
  for (const Char c : text) {
    if (c == Char('\\')) {
      ++backslashes;
      continue;
    }
    // Backslashes before a quote escape it: double them, then escape the quote.
    if (c == Char('"')) {
      quoted.append(backslashes * 2 + 1, Char('\\'));
    } else {
      quoted.append(backslashes, Char('\\'));
    }
    backslashes = 0;
    quoted.push_back(c);
  }
  // The closing quote must not be escaped.
  quoted.append(backslashes * 2, Char('\\'));
  quoted.push_back(Char('"'));
  return quoted;
}

// The cast matters: std::tolower is undefined for negative char values.
char Lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

}  // namespace

std::vector<std::string> SplitCommandLine(std::string_view line) { return Split(line); }
std::vector<std::wstring> SplitCommandLine(std::wstring_view line) { return Split(line); }

std::string QuoteArgument(std::string_view text) { return Quote(text); }
std::wstring QuoteArgument(std::wstring_view text) { return Quote(text); }

bool EqualsNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return Lower(x) == Lower(y); });
}

bool SplitTag(std::string_view argument, TaggedArgument& out) {
  // Only the first '=' splits: "a=b=c" gives the value "b=c".
  const auto equals = argument.find('=');
  if (equals == std::string_view::npos || equals == 0) return false;
  out.tag.clear();
  for (const char c : argument.substr(0, equals)) out.tag.push_back(Lower(c));
  out.value = std::string(argument.substr(equals + 1));
  return true;
}

std::string Printable(std::string_view text) {
  std::string clean(text);
  std::replace_if(
      clean.begin(), clean.end(), [](char c) { return std::iscntrl(static_cast<unsigned char>(c)) != 0; }, '?');
  return clean;
}

}  // namespace platform::tools

#include "service/engine/setup/openvpn_config_write.h"

#include <optional>
#include <string_view>
#include <utility>

namespace Veilpath {
namespace {

// A bare word: blanks and backslashes escaped, a leading double quote too;
// nothing for a word that cannot be bare (empty, starting with a blank, whose
// escape OpenVPN drops there, or starting a comment or a single-quoted word).
std::optional<std::string> BareWord(std::string_view word) {
  if (word.empty()) return std::nullopt;
  if (word.front() == ' ' || word.front() == '#' || word.front() == ';' || word.front() == '\'') return std::nullopt;
  std::string bare;
  for (std::size_t at = 0; at < word.size(); ++at) {
    const char c = word[at];
    if (c == ' ' || c == '\\' || (at == 0 && c == '"')) bare.push_back('\\');
    bare.push_back(c);
  }
  return bare;
}

std::string DoubleQuoted(std::string_view word) {
  std::string quoted = "\"";
  for (const char c : word) {
    if (c == '"' || c == '\\') quoted.push_back('\\');
    quoted.push_back(c);
  }
  quoted.push_back('"');
  return quoted;
}

// Single quotes take every character as it is, but cannot hold a single quote.
std::optional<std::string> SingleQuoted(std::string_view word) {
  if (word.find('\'') != std::string_view::npos) return std::nullopt;
  return "'" + std::string(word) + "'";
}

// The shortest form OpenVPN reads back as this one word, bare when it can be:
// never longer than the form it was read in.
std::string Word(std::string_view word) {
  std::optional<std::string> shortest = BareWord(word);
  for (auto form : {std::optional<std::string>(DoubleQuoted(word)), SingleQuoted(word)}) {
    if (form && (!shortest || form->size() < shortest->size())) shortest = std::move(form);
  }
  return *shortest;
}

}  // namespace

std::string WriteOpenVpnDirective(const OpenVpnDirective& directive) {
  if (directive.inline_text) {
    return "<" + directive.name + ">\n" + *directive.inline_text + "</" + directive.name + ">\n";
  }
  std::string line = directive.name;
  for (const std::string& parameter : directive.parameters) line += " " + Word(parameter);
  return line + '\n';
}

}  // namespace Veilpath

#include "service/engine/connection/openvpn_config_check.h"

#include <array>
#include <cctype>
#include <vector>

namespace Veilpath {
namespace {

struct DirectiveClass {
  std::string_view name;
  std::string_view reason;
};

constexpr std::string_view kRunsProgram = "runs a program";
constexpr std::string_view kLoadsCode = "loads code";
constexpr std::string_view kControlPort = "opens a control port";
constexpr std::string_view kWritesFile = "writes a file";
constexpr std::string_view kReadsFurther = "reads directives from another file";

constexpr std::array kRefused = {
    DirectiveClass{"up", kRunsProgram},
    DirectiveClass{"down", kRunsProgram},
    DirectiveClass{"route-up", kRunsProgram},
    DirectiveClass{"route-pre-down", kRunsProgram},
    DirectiveClass{"ipchange", kRunsProgram},
    DirectiveClass{"learn-address", kRunsProgram},
    DirectiveClass{"client-connect", kRunsProgram},
    DirectiveClass{"client-disconnect", kRunsProgram},
    DirectiveClass{"auth-user-pass-verify", kRunsProgram},
    DirectiveClass{"tls-verify", kRunsProgram},
    DirectiveClass{"tls-crypt-v2-verify", kRunsProgram},
    DirectiveClass{"iproute", kRunsProgram},
    DirectiveClass{"script-security", kRunsProgram},
    DirectiveClass{"plugin", kLoadsCode},
    DirectiveClass{"engine", kLoadsCode},
    DirectiveClass{"providers", kLoadsCode},
    DirectiveClass{"pkcs11-providers", kLoadsCode},
    DirectiveClass{"management", kControlPort},
    DirectiveClass{"log", kWritesFile},
    DirectiveClass{"log-append", kWritesFile},
    DirectiveClass{"status", kWritesFile},
    DirectiveClass{"writepid", kWritesFile},
    DirectiveClass{"replay-persist", kWritesFile},
    DirectiveClass{"ifconfig-pool-persist", kWritesFile},
    DirectiveClass{"tls-export-cert", kWritesFile},
    DirectiveClass{"dev-node", kWritesFile},
    DirectiveClass{"tmp-dir", kWritesFile},
    DirectiveClass{"config", kReadsFurther},
};

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }

// The first words of a line in lower case, their quotes and escapes dropped.
std::vector<std::string> LeadingWords(std::string_view line, std::size_t count) {
  std::vector<std::string> words;
  bool in_word = false;
  for (const char c : line) {
    if (IsBlank(c)) {
      in_word = false;
      continue;
    }
    if (!in_word) {
      if (words.size() == count) break;
      words.emplace_back();
      in_word = true;
    }
    if (c == '"' || c == '\'' || c == '\\') continue;
    words.back().push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  }
  return words;
}

// The directive a line names: its first word without "--"; for
// "setenv opt <directive> ..." (a directive OpenVPN may ignore) the third.
std::string DirectiveName(std::string_view line) {
  auto words = LeadingWords(line, 3);
  for (auto& word : words) {
    while (word.starts_with("--")) word.erase(0, 2);
  }
  if (words.empty()) return {};
  return words.size() == 3 && words[0] == "setenv" && words[1] == "opt" ? words[2] : words[0];
}

std::optional<RefusedDirective> Classify(const std::string& name) {
  // The whole "management-*" family belongs to the control port.
  if (name.starts_with("management")) return RefusedDirective{name, std::string(kControlPort)};
  for (const auto& directive : kRefused) {
    if (directive.name == name) return RefusedDirective{name, std::string(directive.reason)};
  }
  return std::nullopt;
}

}  // namespace

std::optional<RefusedDirective> FindRefusedDirective(std::string_view configuration) {
  std::string inline_tag;  // inside "<tag>" ... "</tag>" of an inline file
  std::size_t start = 0;
  while (start <= configuration.size()) {
    auto end = configuration.find('\n', start);
    if (end == std::string_view::npos) end = configuration.size();
    const std::string word = DirectiveName(configuration.substr(start, end - start));
    start = end + 1;
    if (!inline_tag.empty()) {
      // Ended as soon as OpenVPN could end it; a later line is a directive again.
      if (word.starts_with("</" + inline_tag + ">")) inline_tag.clear();
      continue;
    }
    if (word.empty() || word.front() == '#' || word.front() == ';') continue;
    if (word.size() > 2 && word.front() == '<' && word.back() == '>') {
      const std::string tag = word.substr(1, word.size() - 2);
      if (tag == "connection" || tag == "/connection") continue;
      if (tag.front() == '/') continue;
      if (auto refused = Classify(tag)) return refused;
      inline_tag = tag;
      continue;
    }
    if (auto refused = Classify(word)) return refused;
  }
  return std::nullopt;
}

}  // namespace Veilpath

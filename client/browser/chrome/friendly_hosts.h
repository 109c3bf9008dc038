#pragma once

#include <functional>
#include <optional>
#include <regex>
#include <string>
#include <string_view>

// The hosts whose https pages the embedded browser shows and lets call the
// program: the whole host matches the pattern of the setting
// "CefFriendlyDomains" in section "servers" of the product defaults store
// (ECMAScript grammar, case included), or the built-in pattern when the
// setting is absent. GTK thread only.
class FriendlyHosts {
 public:
  using PatternSource = std::function<std::wstring()>;
  using Logger = std::function<void(const std::string&)>;

  // Any number of labels with a dot each, a product word, a dot and a label.
  static constexpr std::wstring_view kDefaultPattern = LR"(([A-Za-z0-9_-]+\.)*(veilpath|quorv)\.[A-Za-z0-9_-]+)";
  // Longer hosts are no DNS names and are never matched.
  static constexpr std::size_t kMaxHostCharacters = 253;

  // The setting is read again on every check (another process may change
  // it); a pattern is compiled once per text. A pattern that does not
  // compile makes no host friendly and is logged once.
  explicit FriendlyHosts(PatternSource source = ReadPattern, Logger log = {});

  bool IsFriendly(std::wstring_view host);
  void SetSource(PatternSource source) { source_ = std::move(source); }

  // The setting, or the built-in pattern.
  static std::wstring ReadPattern();

 private:
  PatternSource source_;
  Logger log_;
  std::wstring text_;
  std::optional<std::wregex> pattern_;
  bool compiled_ = false;
};

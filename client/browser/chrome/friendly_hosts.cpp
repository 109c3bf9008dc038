/*
 * Matches a whole host against a pattern text that comes from a replaceable source, keeping the
 * compiled regex beside the text it was made from.
 */
#include "client/browser/chrome/friendly_hosts.h"

#include "kzr/settings/property.h"
#include "platform/os/utf8.h"

FriendlyHosts::FriendlyHosts(PatternSource source, Logger log) : source_(std::move(source)), log_(std::move(log)) {}

std::wstring FriendlyHosts::ReadPattern() {
  std::wstring pattern;
  kzr::settings::GetProperty(kzr::settings::PropertyStore::kProductDefaults, L"servers", L"CefFriendlyDomains",
                             kDefaultPattern, pattern);
  return pattern;
}

bool FriendlyHosts::IsFriendly(std::wstring_view host) {
  if (host.empty() || host.size() > kMaxHostCharacters) return false;
  const std::wstring text = source_ ? source_() : std::wstring(kDefaultPattern);
  // compiled_ says that text_ was tried, not that it compiled: after a bad pattern pattern_ stays
  // empty, and every host is refused without another attempt until the text differs.
  if (!compiled_ || text != text_) {
    text_ = text;
    compiled_ = true;
    pattern_.reset();
    try {
      pattern_.emplace(text_, std::regex::ECMAScript);
    } catch (const std::regex_error& error) {
      if (log_) log_("friendly-host pattern does not compile (" + std::string(error.what()) + "): no host is friendly");
    }
  }
  return pattern_ && std::regex_match(host.begin(), host.end(), *pattern_);
}

#include "service/host/http/http_url.h"

#include "kzr/base/win32_error.h"
#include "kzr/exceptions/exceptions.h"
#include "platform/os/utf8.h"
#include "service/host/http/simple_http_messages.h"

#include <charconv>
#include <limits>
#include <regex>

namespace Veilpath {
namespace {

// User, password and host end at the first "/", "?", "#" or "@", so an "@" in
// the path or query is never read as the end of a user name.
const std::regex& UrlPattern() {
  static const std::regex pattern(
      R"((\w+)://(?:([^:/?#@]+)(?::([^/?#@]*))?@)?([^:/?#@]+\.?|\[[^/?#@\[\]]+\])(?::(\d+))?(?:/([^?#]*))?(?:[?]([^?#]*))?(?:[#](.*))?)",
      std::regex::ECMAScript | std::regex::optimize);
  return pattern;
}

[[noreturn]] void Refuse(const std::string& url) {
  throw kzr::exceptions::error(static_cast<std::int32_t>(kzr::win32::kInvalidParameter), simple_http_message::kCrackUrl,
                               url.c_str());
}

}  // namespace

HttpUrl::HttpUrl(std::wstring_view url) {
  const std::string text = platform::os::Utf8FromWide(url);
  // The matcher recurses per character: a long text would exhaust the stack.
  if (url.size() > kMaxUrlLength) Refuse(text);
  std::smatch parts;
  if (!std::regex_match(text, parts, UrlPattern())) Refuse(text);
  scheme = parts[1].str();
  host = parts[4].str();
  if (parts[5].matched) {
    const std::string digits = parts[5].str();
    unsigned value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc{} || end != digits.data() + digits.size() ||
        value > std::numeric_limits<std::uint16_t>::max()) {
      Refuse(text);
    }
    port = static_cast<std::uint16_t>(value);
  }
  path = parts[6].str();
  query = parts[7].str();
}

}  // namespace Veilpath

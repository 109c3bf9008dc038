/*
 * Connects the kit's cookie hooks to a store that is reached through two callables and keyed by
 * text. For a request, the path is expanded into its matching cookie paths, each is looked up as a
 * plain and, over https, a secure key, and the answers are joined into one header. For a new
 * cookie, the same kind of key is built from its host and path, and the store is called only if
 * the texts survive conversion.
 */
#include "client/ui_lib/cookie_hooks_adapter.h"

#include "client/ui_lib/cookie_keys.h"
#include "platform/htmlkit/dom/ascii.h"
#include "platform/os/utf8.h"

namespace {

using kzr::ui_lib::CookieHookSite;

// A key's cookies as the store answers them, without "Cookie: " and the
// trailing "; "; empty when it has none to send.
std::wstring CookiesOfKey(const CookieHookSite::BuildCookieCallback& build, const std::wstring& key) {
  constexpr std::wstring_view kStart = L"Cookie: ";
  constexpr std::wstring_view kSeparator = L"; ";
  // A store between the two calls may lengthen the answer: ask again.
  for (int attempt = 0; attempt < 3; ++attempt) {
    // The first call, without a buffer, asks for the length; the second fills the buffer. The
    // length has to count a terminating null, because the text is cut at the first null found.
    const std::int32_t length = build(key, nullptr, 0);
    if (length <= 0) return {};
    std::wstring text(static_cast<std::size_t>(length), L'\0');
    // A result above the length means the buffer was too small. After three such rounds the key
    // contributes no cookies.
    if (build(key, text.data(), length) > length) continue;
    text.resize(text.find(L'\0'));
    if (text.starts_with(kStart)) text.erase(0, kStart.size());
    if (text.ends_with(kSeparator)) text.resize(text.size() - kSeparator.size());
    return text;
  }
  return {};
}

bool IsUtf8(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const auto decoded = platform::os::utf8::DecodeUtf8(text, at);
    if (decoded.length == 0) return false;
    at += decoded.length;
  }
  return true;
}

}  // namespace

// "/a/b?x=1" loses its query and gives "/a/b", "/a/", "/a" and "/". An empty path, or one that
// does not start with '/', counts as "/".
std::vector<std::string> MatchingCookiePaths(std::string_view request_path) {
  request_path = request_path.substr(0, request_path.find_first_of("?#"));
  if (request_path.empty() || request_path[0] != '/') request_path = "/";
  std::vector<std::string> paths{std::string(request_path)};
  // Slash 0 ends the loop explicitly: slash - 1 would wrap around and the search would start again
  // from the end.
  for (std::size_t slash = request_path.rfind('/'); slash != std::string_view::npos;
       slash = slash == 0 ? std::string_view::npos : request_path.rfind('/', slash - 1)) {
    const std::string with_slash(request_path.substr(0, slash + 1));
    // A path that already ends in '/' is in the list from the start and must not be added twice.
    if (with_slash != paths.back()) paths.push_back(with_slash);
    if (slash > 0) paths.emplace_back(request_path.substr(0, slash));
  }
  return paths;
}

platform::htmlkit::CookieHooks AdaptCookieHooks(const CookieHookSite::BuildCookieCallback& build,
                                                const CookieHookSite::StoreCookieCallback& store) {
  if (!build || !store) return {};
  platform::htmlkit::CookieHooks hooks;
  hooks.build = [build](std::string_view host, std::string_view path, bool secure) {
    const std::string lower_host = platform::htmlkit::ascii::ToLower(host);
    std::wstring header;
    for (const std::string& cookie_path : MatchingCookiePaths(path)) {
      const std::wstring key = platform::os::WideFromUtf8(lower_host + cookie_path);
      for (const bool secure_key : {false, true}) {
        if (secure_key && !secure) continue;
        const std::wstring cookies = CookiesOfKey(build, CookieKey(key, secure_key));
        if (cookies.empty()) continue;
        if (!header.empty()) header += L"; ";
        header += cookies;
      }
    }
    return platform::os::Utf8FromWide(header);
  };
  hooks.store = [store](const platform::htmlkit::Cookie& cookie) {
    // The store keeps text: bytes that are not UTF-8 could not be sent back as they came.
    const std::string key = cookie.host + cookie.path;
    if (!IsUtf8(cookie.name) || !IsUtf8(cookie.value) || !IsUtf8(key)) return;
    store(platform::os::WideFromUtf8(cookie.name), platform::os::WideFromUtf8(cookie.value),
          CookieKey(platform::os::WideFromUtf8(key), cookie.secure), cookie.expiration);
  };
  return hooks;
}

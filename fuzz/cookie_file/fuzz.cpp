// The cookie file as the client reads it at start: any text, up to the read
// bound. What it yields is kept only when storable and within the store's
// bounds (a host's Secure and plain keys counted together), and what is kept
// must come back unchanged from the file the client writes at exit.
#include "client/browser/client_limits.h"
#include "client/ui_lib/cookie_keys.h"
#include "client/ui_lib/htm_layout_cookie_archive.h"
#include "client/ui_lib/htm_layout_cookie_bounds.h"
#include "client/ui_lib/htm_layout_cookie_manager.h"
#include "platform/os/utf8.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using kzr::ui_lib::HtmLayoutCookieManager;
  if (size > client_limits::kMaxCookieFileBytes) return 0;
  std::wstring text = platform::os::WideFromUtf8(std::string_view(reinterpret_cast<const char*>(data), size));
  HtmLayoutCookieManager::CookieMap cookies = kzr::ui_lib::ReadCookieArchive(text);
  for (auto path = cookies.begin(); path != cookies.end();) {
    std::erase_if(path->second, [](const auto& entry) { return !HtmLayoutCookieManager::IsStorable(entry.second); });
    path = path->second.empty() ? cookies.erase(path) : std::next(path);
  }
  kzr::ui_lib::KeepWithinCookieBounds(cookies);
  std::size_t kept = 0;
  std::map<std::wstring_view, std::size_t> per_host;
  for (const auto& [path, named] : cookies) {
    kept += named.size();
    per_host[CookieKeyHost(path)] += named.size();
  }
  if (kept > client_limits::kMaxCookies) std::abort();
  for (const auto& [host, count] : per_host) {
    if (count > client_limits::kMaxCookiesPerHost) std::abort();
  }
  const auto written = kzr::ui_lib::WriteCookieArchive(cookies);
  if (!written || kzr::ui_lib::ReadCookieArchive(*written) != cookies) std::abort();
  return 0;
}

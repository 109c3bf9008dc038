/*
 * Measures cookies in UTF-8 bytes and trims a cookie map to the limits per host and in all.
 * KeepWithinCookieBounds first checks whether anything is over, then ranks the cookies, admits
 * them one by one against running totals and erases the rest. It takes no lock, so the caller must
 * keep other threads off the map meanwhile.
 */
#include "client/ui_lib/htm_layout_cookie_bounds.h"

#include "client/browser/client_limits.h"
#include "client/ui_lib/cookie_keys.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <string_view>
#include <vector>

namespace kzr::ui_lib {
namespace {

using HtmlCookie = HtmLayoutCookieManager::HtmlCookie;

// As UTF-8 writes it (a value past U+10FFFF counted as four bytes, one more than its U+FFFD).
std::size_t Utf8Bytes(std::wstring_view text) {
  std::size_t bytes = 0;
  for (const wchar_t c : text) {
    // Where wchar_t is signed, a negative value would pass as below 0x80; unsigned, it counts as
    // four bytes.
    const auto point = static_cast<std::uint32_t>(c);
    bytes += point < 0x80 ? 1 : point < 0x800 ? 2 : point < 0x10000 ? 3 : 4;
  }
  return bytes;
}

std::size_t HeaderBytes(const std::wstring& name, const std::wstring& content) {
  // Name "id" with content "42" takes 2 + 2 + 3 = 7 bytes.
  return Utf8Bytes(name) + Utf8Bytes(content) + 3;  // "=" and "; "
}

struct HostUse {
  std::size_t cookies = 0;
  std::size_t header_bytes = 0;
};

bool WithinCookieBounds(const HtmLayoutCookieManager::CookieMap& cookies) {
  std::map<std::wstring_view, HostUse> hosts;
  std::size_t all = 0;
  for (const auto& [path, named] : cookies) {
    // Several paths can share a host, so the totals add up across them. They only grow, so the
    // first excess settles the answer.
    HostUse& use = hosts[CookieKeyHost(path)];
    for (const auto& [name, cookie] : named) {
      ++all;
      ++use.cookies;
      use.header_bytes += HeaderBytes(name, cookie.content);
    }
    if (use.cookies > client_limits::kMaxCookiesPerHost || use.header_bytes > client_limits::kMaxCookieHeaderBytes) {
      return false;
    }
  }
  return all <= client_limits::kMaxCookies;
}

}  // namespace

std::size_t CookieBytes(const HtmlCookie& cookie) {
  return Utf8Bytes(cookie.name) + Utf8Bytes(cookie.content) + Utf8Bytes(cookie.path);
}

void KeepWithinCookieBounds(HtmLayoutCookieManager::CookieMap& cookies, const CookieKey* newest) {
  if (WithinCookieBounds(cookies)) return;
  struct Entry {
    const std::wstring* path;  // the map's key
    const std::wstring* name;
    const HtmlCookie* cookie;
    bool newest;
  };
  std::vector<Entry> order;
  for (const auto& [path, named] : cookies) {
    for (const auto& [name, cookie] : named) {
      // The entries point into the map, so nothing may be erased until the ranking has been
      // walked.
      order.push_back({&path, &name, &cookie, newest != nullptr && newest->first == path && newest->second == name});
    }
  }
  // The store keeps no time of setting: the newest first, then the furthest from expiry.
  std::stable_sort(order.begin(), order.end(), [](const Entry& a, const Entry& b) {
    if (a.newest != b.newest) return a.newest;
    return a.cookie->expiration > b.cookie->expiration;
  });
  std::map<std::wstring_view, HostUse> hosts;
  std::vector<CookieKey> dropped;
  std::size_t kept = 0;
  for (const Entry& entry : order) {
    HostUse& use = hosts[CookieKeyHost(*entry.path)];
    const std::size_t header_bytes = HeaderBytes(*entry.name, entry.cookie->content);
    // A refused cookie does not end the walk: a shorter one, or one of another host, may still
    // fit.
    if (kept < client_limits::kMaxCookies && use.cookies < client_limits::kMaxCookiesPerHost &&
        use.header_bytes + header_bytes <= client_limits::kMaxCookieHeaderBytes) {
      ++kept;
      ++use.cookies;
      use.header_bytes += header_bytes;
    } else {
      // Copied, because erasing below destroys the strings the entry points to.
      dropped.emplace_back(*entry.path, *entry.name);
    }
  }
  hosts.clear();  // its keys view the map's paths
  for (const auto& [path, name] : dropped) {
    const auto found = cookies.find(path);
    if (found == cookies.end()) continue;
    found->second.erase(name);
    // A path without cookies is not left behind; BuildCookie takes a path it finds as one that has
    // cookies.
    if (found->second.empty()) cookies.erase(found);
  }
}

}  // namespace kzr::ui_lib

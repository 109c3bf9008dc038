#pragma once

#include "client/ui_lib/htm_layout_cookie_manager.h"

#include <cstddef>
#include <string>
#include <utility>

namespace kzr::ui_lib {

// A cookie's name, content and path in UTF-8 bytes: what one cookie may take
// (client_limits::kMaxCookieBytes).
std::size_t CookieBytes(const HtmLayoutCookieManager::HtmlCookie& cookie);

// A cookie of the store: (path, name).
using CookieKey = std::pair<std::wstring, std::wstring>;

// Trims the map to the store's bounds (client_limits.h): per host (its keys
// of either kind, cookie_keys.h) at most so many cookies and header bytes, and so many in
// all. The cookies furthest from their expiry stay; `newest`, a cookie of the
// map, stays before all others.
void KeepWithinCookieBounds(HtmLayoutCookieManager::CookieMap& cookies, const CookieKey* newest = nullptr);

}  // namespace kzr::ui_lib

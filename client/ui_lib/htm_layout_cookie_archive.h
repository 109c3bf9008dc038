#pragma once

#include "client/ui_lib/htm_layout_cookie_manager.h"

#include <optional>
#include <string>

namespace kzr::ui_lib {

// The cookie file's text: a wide XML archive of Boost.Serialization without
// its header, one item "cookies" holding the map; each cookie is "name",
// "content", "path" and "expiration".
std::optional<std::wstring> WriteCookieArchive(const HtmLayoutCookieManager::CookieMap& cookies);

// The cookies of such a text; for a damaged text, every cookie read whole
// before the damage.
HtmLayoutCookieManager::CookieMap ReadCookieArchive(const std::wstring& text);

}  // namespace kzr::ui_lib

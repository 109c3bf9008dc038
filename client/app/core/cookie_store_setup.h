#pragma once

#include "client/ui_lib/htm_layout_cookie_manager.h"

// The cookie file below the application-data folder.
inline constexpr wchar_t kCookieStoreFile[] = L"Quorv Software/Veilpath/cookie/HTMLayout.xml";

// Makes the store's folders below the application-data folder (each missing
// one 0700), opens the store with the site's hooks and loads it. False, and
// no store, when there is no application-data folder or its folders cannot
// be made.
bool SetUpCookieStore(kzr::ui_lib::HtmLayoutCookieManager& store, kzr::ui_lib::CookieHookSite& site);

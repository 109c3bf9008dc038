#pragma once

#include "client/ui_lib/htm_layout_cookie_manager.h"
#include "platform/htmlkit/load/cookies.h"

#include <string>
#include <string_view>
#include <vector>

// The cookie paths that path-match a request path (RFC 6265 5.1.4), longest
// first: the path itself and each of its prefixes that ends before or at a '/'.
std::vector<std::string> MatchingCookiePaths(std::string_view request_path);

// The kit's loader hooks over the store's two callables. A cookie is kept
// under host + cookie path ("example.com/dir"; a Secure one's key starts
// with "https://", cookie_keys.h); a request's header joins the store's
// answers for each matching key of its host, longest path first, the Secure
// ones only for https. A cookie whose name, value or path is not UTF-8 is
// not kept (the store's text would not give its bytes back). Without both
// callables: no hooks (no cookies are kept or sent).
platform::htmlkit::CookieHooks AdaptCookieHooks(const kzr::ui_lib::CookieHookSite::BuildCookieCallback& build,
                                                const kzr::ui_lib::CookieHookSite::StoreCookieCallback& store);

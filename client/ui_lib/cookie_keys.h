#pragma once

#include <string>
#include <string_view>

// The store's key of a cookie: its host and cookie path ("example.com/dir"),
// after "https://" for a cookie that may go over https only. A host holds no
// '/', so neither kind of key can pass for the other.
std::wstring CookieKey(std::wstring_view host_and_path, bool secure);
bool IsSecureCookieKey(std::wstring_view key);
// The host of a key, whichever its kind.
std::wstring_view CookieKeyHost(std::wstring_view key);
// The key of the same host and path of the other kind: one name there is
// the same cookie, which a new one of either kind replaces.
std::wstring TwinCookieKey(std::wstring_view key);

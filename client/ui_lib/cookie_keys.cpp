#include "client/ui_lib/cookie_keys.h"

namespace {

constexpr std::wstring_view kSecure = L"https://";

}  // namespace

std::wstring CookieKey(std::wstring_view host_and_path, bool secure) {
  return (secure ? std::wstring(kSecure) : std::wstring()) + std::wstring(host_and_path);
}

bool IsSecureCookieKey(std::wstring_view key) { return key.starts_with(kSecure); }

std::wstring_view CookieKeyHost(std::wstring_view key) {
  if (IsSecureCookieKey(key)) key.remove_prefix(kSecure.size());
  return key.substr(0, key.find(L'/'));
}

std::wstring TwinCookieKey(std::wstring_view key) {
  return IsSecureCookieKey(key) ? std::wstring(key.substr(kSecure.size())) : CookieKey(key, true);
}

#include "client/browser/url_functions.h"

#include <algorithm>
#include <array>
#include <map>

namespace {

bool IsAsciiLetter(wchar_t c) { return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z'); }
bool IsAsciiDigit(wchar_t c) { return c >= L'0' && c <= L'9'; }
bool IsSchemeCharacter(wchar_t c) { return IsAsciiLetter(c) || IsAsciiDigit(c) || c == L'+' || c == L'-' || c == L'.'; }
bool IsSlash(wchar_t c) { return c == L'/' || c == L'\\'; }

wchar_t AsciiLower(wchar_t c) { return (c >= L'A' && c <= L'Z') ? static_cast<wchar_t>(c - L'A' + L'a') : c; }

// The size test comes first because the three-iterator std::equal reads as many characters of b as
// a has.
bool EqualsAsciiNoCase(std::wstring_view a, std::wstring_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](wchar_t x, wchar_t y) { return AsciiLower(x) == AsciiLower(y); });
}

// Schemes whose URLs carry an authority ("//host"); the parser splits them
// into host and path. Every other scheme is one path after its ':'.
bool HasAuthority(std::wstring_view scheme) {
  constexpr std::array<std::wstring_view, 6> kSchemes = {L"http", L"https", L"file", L"ftp", L"ws", L"wss"};
  return std::any_of(kSchemes.begin(), kSchemes.end(),
                     [&](std::wstring_view known) { return EqualsAsciiNoCase(scheme, known); });
}

// Strips spaces and control characters at both ends. The cast to unsigned matters where wchar_t is
// signed: a negative value would otherwise count as being below 0x20.
std::wstring_view Trimmed(std::wstring_view text) {
  while (!text.empty() && static_cast<std::uint32_t>(text.front()) <= 0x20) text.remove_prefix(1);
  while (!text.empty() && static_cast<std::uint32_t>(text.back()) <= 0x20) text.remove_suffix(1);
  return text;
}

// The host of an authority: without user information and port.
std::wstring_view HostOfAuthority(std::wstring_view authority) {
  // The last '@' ends the user information, so "a@b@host" gives "host".
  if (const auto at = authority.rfind(L'@'); at != std::wstring_view::npos) authority.remove_prefix(at + 1);
  // A bracketed IPv6 literal has colons of its own, so the port search below would cut it short.
  // "[::1]:80" gives "[::1]"; without a closing bracket the authority is kept whole.
  if (!authority.empty() && authority.front() == L'[') {
    const auto close = authority.find(L']');
    return close == std::wstring_view::npos ? authority : authority.substr(0, close + 1);
  }
  return authority.substr(0, authority.find(L':'));
}

}  // namespace

UrlSchemeKind GetSchemeKind(const wchar_t* scheme) {
  // Null is caught here because building a wstring_view from it would read through the pointer.
  return scheme == nullptr ? UrlSchemeKind::Other : GetSchemeKind(std::wstring_view(scheme));
}

UrlSchemeKind GetSchemeKind(std::wstring_view scheme) {
  if (scheme == L"file") return UrlSchemeKind::File;
  if (scheme == L"res") return UrlSchemeKind::Res;
  if (scheme == L"https") return UrlSchemeKind::Https;
  if (scheme == L"elem") return UrlSchemeKind::Elem;
  return UrlSchemeKind::Other;
}

std::optional<std::wstring_view> GetExtension(std::wstring_view text) {
  // i is one past the character looked at, so the unsigned counter can stop at 0. "a.tar.gz" gives
  // ".gz". The result is a view into the caller's text and must not outlive it.
  for (std::size_t i = text.size(); i > 0; --i) {
    const wchar_t c = text[i - 1];
    if (c == L'\\') return std::nullopt;
    if (c == L'.') return text.substr(i - 1);
  }
  return std::nullopt;
}

const std::wstring& GetMimeType(std::wstring_view path) {
  // Static, as is the table, so that the returned reference stays valid after the call.
  static const std::wstring kDefault = L"text/html";
  // std::less<> lets find take the wstring_view directly, without building a string for each
  // lookup.
  static const std::map<std::wstring, std::wstring, std::less<>> kTypes = {
      {L".htm", L"text/html"},
      {L".html", L"text/html"},
      {L".css", L"text/css"},
      {L".js", L"application/javascript"},
      {L".xml", L"application/xml"},
      {L".dtd", L"application/xml+dtd"},
      {L".xsl", L"application/xslt+xml"},
      {L".xslt", L"application/xslt+xml"},
      {L".gif", L"image/gif"},
      {L".jpg", L"image/jpeg"},
      {L".jpeg", L"image/jpeg"},
      {L".png", L"image/png"},
      {L".svg", L"image/svg+xml"},
  };
  const auto extension = GetExtension(path);
  if (!extension) return kDefault;
  const auto found = kTypes.find(*extension);
  return found == kTypes.end() ? kDefault : found->second;
}

std::optional<ParsedUrl> ParseUrl(std::wstring_view url) {
  url = Trimmed(url);
  if (url.empty() || !IsAsciiLetter(url.front())) return std::nullopt;
  std::size_t colon = 1;
  while (colon < url.size() && IsSchemeCharacter(url[colon])) ++colon;
  if (colon >= url.size() || url[colon] != L':') return std::nullopt;

  ParsedUrl parsed;
  parsed.scheme = url.substr(0, colon);
  std::wstring_view rest = url.substr(colon + 1);
  if (!HasAuthority(parsed.scheme)) {
    parsed.path = rest;
    return parsed;
  }

  // Any number of slashes of either kind is accepted, so "https:host" and "https:\\host" both give
  // the host "host".
  std::size_t slashes = 0;
  while (slashes < rest.size() && IsSlash(rest[slashes])) ++slashes;
  const bool file = EqualsAsciiNoCase(parsed.scheme, L"file");
  if (file && slashes != 2) {
    // "file:///folder/name" (no host) and "file:name".
    parsed.path = slashes == 0 ? std::wstring(rest) : L"/" + std::wstring(rest.substr(slashes));
    return parsed;
  }
  rest.remove_prefix(slashes);
  const auto authority_end = rest.find_first_of(L"/\\?#");
  const std::wstring_view authority = rest.substr(0, authority_end);
  parsed.host = HostOfAuthority(authority);
  if (parsed.host.empty() && !file) return std::nullopt;
  if (authority_end != std::wstring_view::npos) {
    std::wstring_view path = rest.substr(authority_end);
    path = path.substr(0, path.find_first_of(L"?#"));
    parsed.path = path;
  }
  return parsed;
}

bool SplitUrl(std::wstring_view url, std::wstring& host, std::wstring& path, std::wstring& mime_type,
              UrlSchemeKind& kind) {
  if (url.empty()) return false;
  auto parsed = ParseUrl(url);
  if (!parsed) return false;
  path = parsed->path == L"/" ? parsed->host : parsed->path;
  kind = GetSchemeKind(parsed->scheme);
  mime_type = GetMimeType(path);
  if (kind == UrlSchemeKind::Https) host = parsed->host;
  return true;
}

bool IsAllDigits(std::wstring_view text) {
  // all_of is true for an empty range, hence the separate test.
  return !text.empty() && std::all_of(text.begin(), text.end(), IsAsciiDigit);
}

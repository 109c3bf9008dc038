#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The URL functions of the embedded browser's resource requests and of the
// UI library. Scheme texts and extensions compare exactly, case included.

enum class UrlSchemeKind : std::int32_t {
  File = 1,   // "file"
  Res = 2,    // "res"
  Https = 4,  // "https"
  Elem = 5,   // "elem"
  Other = 6,  // every other scheme, "http" included, and a missing one
};

// Null gives Other.
UrlSchemeKind GetSchemeKind(const wchar_t* scheme);
UrlSchemeKind GetSchemeKind(std::wstring_view scheme);

// The text from the last '.' that comes after the last '\' (the dot
// included); nothing for an empty text, or when a '\' comes first.
std::optional<std::wstring_view> GetExtension(std::wstring_view text);

// By the extension: "text/html" for an unknown one and for none.
const std::wstring& GetMimeType(std::wstring_view path);

// Splits a URL. False (outputs untouched) for an empty URL, one without a
// scheme, or one the parser rejects. The path is the URL's path, or its host
// when the path is exactly "/"; the host is written only for kind Https.
bool SplitUrl(std::wstring_view url, std::wstring& host, std::wstring& path, std::wstring& mime_type,
              UrlSchemeKind& kind);

// A non-empty text of the characters '0' to '9' only.
bool IsAllDigits(std::wstring_view text);

// The parts of a URL as the parser reads them, before SplitUrl's choices.
struct ParsedUrl {
  std::wstring scheme;
  std::wstring host;
  std::wstring path;
};
std::optional<ParsedUrl> ParseUrl(std::wstring_view url);

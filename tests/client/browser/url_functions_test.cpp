/*
 * Checks the functions that classify and split URLs. SplitUrl yields the host, path, MIME type and
 * scheme kind of a URL, and its MIME type must equal what GetMimeType gives for the path it
 * returns. Comparisons of schemes and extensions are exact, so upper-case forms fall through to
 * the defaults. Callers may rely on the outputs staying unchanged when a split fails.
 */
#include "client/browser/url_functions.h"

#include <gtest/gtest.h>

namespace {

TEST(UrlFunctions, SchemeKindComparesExactly) {
  EXPECT_EQ(GetSchemeKind(L"file"), UrlSchemeKind::File);
  EXPECT_EQ(GetSchemeKind(L"res"), UrlSchemeKind::Res);
  EXPECT_EQ(GetSchemeKind(L"https"), UrlSchemeKind::Https);
  EXPECT_EQ(GetSchemeKind(L"elem"), UrlSchemeKind::Elem);
  for (const wchar_t* other : {L"http", L"HTTPS", L"Res", L"", L"ftp"}) {
    EXPECT_EQ(GetSchemeKind(other), UrlSchemeKind::Other) << other;
  }
  // A null pointer is accepted and counts as an unknown scheme.
  EXPECT_EQ(GetSchemeKind(static_cast<const wchar_t*>(nullptr)), UrlSchemeKind::Other);
}

// The extension runs from the last dot to the end, dot included. A slash does not end the search,
// so dir.old/page yields .old/page, but a backslash after the dot does, so a.b\c has none.
TEST(UrlFunctions, ExtensionStopsAtBackslashOnly) {
  EXPECT_EQ(GetExtension(L"dir.old/page"), std::optional<std::wstring_view>(L".old/page"));
  EXPECT_EQ(GetExtension(L".htm"), std::optional<std::wstring_view>(L".htm"));
  EXPECT_EQ(GetExtension(L"a.b\\c"), std::nullopt);
  EXPECT_EQ(GetExtension(L"plain"), std::nullopt);
  EXPECT_EQ(GetExtension(L""), std::nullopt);
}

TEST(UrlFunctions, MimeTypeByExactExtension) {
  // Anything without a known extension is text/html. This includes x.SVG and logo.PNG, whose
  // extensions differ from the known ones only in case.
  const struct {
    const wchar_t* path;
    const wchar_t* type;
  } cases[] = {
      {L"x.svg", L"image/svg+xml"},
      {L"x.SVG", L"text/html"},
      {L"a.b\\c", L"text/html"},
      {L"s.css", L"text/css"},
      {L"j.js", L"application/javascript"},
      {L"d.dtd", L"application/xml+dtd"},
      {L"t.xslt", L"application/xslt+xml"},
      {L"p.jpeg", L"image/jpeg"},
      {L"logo.PNG", L"text/html"},
      {L"noext", L"text/html"},
  };
  for (const auto& test : cases) EXPECT_EQ(GetMimeType(test.path), test.type) << test.path;
}

TEST(UrlFunctions, SplitUrlTable) {
  const struct {
    const wchar_t* url;
    const wchar_t* host;  // what the host output holds afterwards ("untouched" starts as "-")
    const wchar_t* path;
    UrlSchemeKind kind;
  } cases[] = {
      {L"res:loading.htm", L"-", L"loading.htm", UrlSchemeKind::Res},
      {L"res:/loading.htm/", L"-", L"/loading.htm/", UrlSchemeKind::Res},
      {L"https://user@banner.example:8443/ads/top.htm?x=1#f", L"banner.example", L"/ads/top.htm", UrlSchemeKind::Https},
      {L"https://example.com/", L"example.com", L"example.com", UrlSchemeKind::Https},
      {L"http://example.com/a.css", L"-", L"/a.css", UrlSchemeKind::Other},
      {L"file:///css/main.css", L"-", L"/css/main.css", UrlSchemeKind::File},
      {L"elem:12", L"-", L"12", UrlSchemeKind::Elem},
  };
  for (const auto& test : cases) {
    // The dash marks a host that SplitUrl did not write, which an empty string could not show.
    std::wstring host = L"-";
    std::wstring path;
    std::wstring mime;
    UrlSchemeKind kind = UrlSchemeKind::File;
    ASSERT_TRUE(SplitUrl(test.url, host, path, mime, kind)) << test.url;
    EXPECT_EQ(host, test.host) << test.url;
    EXPECT_EQ(path, test.path) << test.url;
    EXPECT_EQ(kind, test.kind) << test.url;
    EXPECT_EQ(mime, GetMimeType(path)) << test.url;
  }
}

TEST(UrlFunctions, SplitUrlFailsWithoutSchemeAndLeavesOutputs) {
  // The failures include a scheme that starts with a digit and an https URL with nothing after the
  // slashes.
  for (const wchar_t* url : {L"", L"loading.htm", L"/abs/path", L"1res:x", L"https://", L"   "}) {
    std::wstring host = L"h";
    std::wstring path = L"p";
    std::wstring mime = L"m";
    UrlSchemeKind kind = UrlSchemeKind::Elem;
    EXPECT_FALSE(SplitUrl(url, host, path, mime, kind)) << url;
    // Joining the three strings checks in one comparison that none of them changed.
    EXPECT_EQ(host + path + mime, L"hpm");
    EXPECT_EQ(kind, UrlSchemeKind::Elem);
  }
}

TEST(UrlFunctions, IsAllDigits) {
  // An empty string has no digits and is refused, so a caller needs no separate check for it.
  EXPECT_FALSE(IsAllDigits(L""));
  EXPECT_TRUE(IsAllDigits(L"042"));
  EXPECT_FALSE(IsAllDigits(L"4a"));
  EXPECT_FALSE(IsAllDigits(L"-4"));
  EXPECT_FALSE(IsAllDigits(L"\x0663"));  // an Arabic-Indic digit is not one of '0' to '9'
}

}  // namespace

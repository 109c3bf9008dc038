/*
 * Checks how HttpUrl splits a wide URL into its parts and what it throws for text it refuses.
 * Accepted URLs stand in a table beside their expected parts; refused ones go through a loop that
 * fails if the constructor returns.
 */
#include "service/host/http/http_url.h"

#include "kzr/exceptions/exceptions.h"

#include <gtest/gtest.h>

#include <string>

namespace Veilpath::testing {
namespace {

TEST(HttpUrl, KeepsSchemeHostPortPathAndQuery) {
  const struct {
    const wchar_t* url;
    const char* scheme;
    const char* host;
    std::uint16_t port;
    const char* path;
    const char* query;
  } cases[] = {
      {L"https://stats.quorv.com/cgi-bin/oknuevents.cgi", "https", "stats.quorv.com", 0, "cgi-bin/oknuevents.cgi", ""},
      {L"HTTPS://h/a/b", "HTTPS", "h", 0, "a/b", ""},
      {L"https://h:8443/a?x=1&y=2#top", "https", "h", 8443, "a", "x=1&y=2"},
      {L"https://h:65535", "https", "h", 65535, "", ""},
      {L"http://h:0/", "http", "h", 0, "", ""},
      {L"https://user:secret@h/a", "https", "h", 0, "a", ""},
      {L"http://[::1]:8080/x?", "http", "[::1]", 8080, "x", ""},
      // An "@" after the authority belongs to the path or query.
      {L"https://h/a?x=u@v", "https", "h", 0, "a", "x=u@v"},
      {L"https://h/a@b/c", "https", "h", 0, "a@b/c", ""},
      {L"https://u@h/p?q=a@b", "https", "h", 0, "p", "q=a@b"},
  };
  for (const auto& c : cases) {
    const HttpUrl url(c.url);
    EXPECT_EQ(url.scheme, c.scheme) << c.url;
    EXPECT_EQ(url.host, c.host) << c.url;
    EXPECT_EQ(url.port, c.port) << c.url;
    EXPECT_EQ(url.path, c.path) << c.url;
    EXPECT_EQ(url.query, c.query) << c.url;
  }
}

TEST(HttpUrl, RefusesWhatIsNotAnAbsoluteUrlWithCode87) {
  const std::wstring too_long = L"https://h/" + std::wstring(kMaxUrlLength, L'a');
  // 65536 is one past the largest 16-bit port, and the twenty-digit port exceeds 64 bits too, so a
  // parser that let the number wrap would be caught here.
  for (const std::wstring& url : {std::wstring(L"stats.quorv.com/a"), std::wstring(L"https://"), std::wstring(L""),
                                  std::wstring(L"https://h:65536/"), std::wstring(L"https://h:99999999999999999999/"),
                                  std::wstring(L"https://a@b@c/"), too_long}) {
    try {
      HttpUrl parsed(url);
      ADD_FAILURE() << "accepted: host " << parsed.host;
    } catch (const kzr::exceptions::error& error) {
      EXPECT_EQ(error.Win32Code(), 87);
      // Searching backwards from position 0 can match only at the start, which makes this a prefix
      // test.
      EXPECT_EQ(error.Message().rfind("Unable to crack the URL '", 0), 0U) << error.Message();
    }
  }
  try {
    HttpUrl parsed(L"h/a");
  } catch (const kzr::exceptions::error& error) {
    EXPECT_STREQ(error.what(), "Unable to crack the URL 'h/a' into components!");
  }
}

}  // namespace
}  // namespace Veilpath::testing

/*
 * Checks that MatchPropertyBinding splits a binding text into scheme, section and key just as a
 * regular expression does. ByRegex runs that expression and serves as the reference, both for the
 * table of cases and for 20000 random texts. The very long texts are compared with fixed results
 * instead. PrintTo and Narrow only make failures readable.
 */
#include "client/app/settings/property_binding.h"

#include <gtest/gtest.h>

#include <random>
#include <regex>

namespace {

// Characters outside ASCII become '?', so two texts that differ only in those print alike in a
// failure message.
std::string Narrow(const std::wstring& text) {
  std::string out;
  for (const wchar_t c : text) out += c < 0x80 ? static_cast<char>(c) : '?';
  return out;
}

}  // namespace

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// PropertyBinding and outside the unnamed one.
void PrintTo(const PropertyBinding& binding, std::ostream* out) {
  *out << "{" << Narrow(binding.scheme) << " | " << Narrow(binding.section) << " | " << Narrow(binding.key) << "}";
}

namespace {

// What the system's own pattern gives.
std::optional<PropertyBinding> ByRegex(const std::wstring& text) {
  // Static, so that the expression is compiled once for all the random texts. It has no '$', but
  // regex_match succeeds only on the whole text.
  static const std::wregex pattern(L"^(.+):.+/(.+)/(.+)");
  std::wsmatch match;
  if (!std::regex_match(text, match, pattern)) return std::nullopt;
  return PropertyBinding{match[1].str(), match[2].str(), match[3].str()};
}

TEST(PropertyBinding, CapturesOfThePattern) {
  // The groups are greedy, so the separators are taken from the right: in "p:x/a/b/c" the unnamed
  // part takes "x/a", leaving "b" and "c". Each group needs at least one character, which is why
  // "p:x/a/b//" has "/" as its key.
  const std::pair<std::wstring, std::optional<PropertyBinding>> cases[] = {
      {L"property:veilpath/Settings/AutoconnectMode", PropertyBinding{L"property", L"Settings", L"AutoconnectMode"}},
      {L"property:veilpath/Veilpath/DontShowConnectedToaster",
       PropertyBinding{L"property", L"Veilpath", L"DontShowConnectedToaster"}},
      {L"config:veilpath/Update/LatestRelease", PropertyBinding{L"config", L"Update", L"LatestRelease"}},
      {L"registry://LocalMachine/Veilpath/LangID", PropertyBinding{L"registry", L"Veilpath", L"LangID"}},
      {L"a:b:c/d/e", PropertyBinding{L"a:b", L"d", L"e"}},  // the scheme runs to the last ':'
      {L"a:b/c:d/e/f", PropertyBinding{L"a:b/c", L"e", L"f"}},
      {L"p:x/a/b/c", PropertyBinding{L"p", L"b", L"c"}},
      {L"p:x/a/b//", PropertyBinding{L"p", L"b", L"/"}},
      {L"p:x/b//", PropertyBinding{L"p", L"b", L"/"}},
      {L"property:/a/b", std::nullopt},  // nothing before the first '/'
      {L"property:veilpath/Settings/", std::nullopt},
      {L"property:veilpath//Key", std::nullopt},
      {L":veilpath/Settings/Key", std::nullopt},
      {L"property:veilpath/Settings", std::nullopt},
      {L"property", std::nullopt},
      {L"", std::nullopt},
      {L"property:veilpath/Set\ntings/Key", std::nullopt},  // '.' takes no line terminator
      {L"property:veilpath/Settings/K\u2029", std::nullopt},
      {L"property:veilpath/Settings/K\u0085", PropertyBinding{L"property", L"Settings", L"K\u0085"}},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(MatchPropertyBinding(text), expected) << Narrow(text);
    // The expected values are checked against the expression too, so a wrong row is told apart
    // from a wrong matcher.
    EXPECT_EQ(ByRegex(text), expected) << "the table itself: " << Narrow(text);
  }
}

TEST(PropertyBinding, SameCapturesAsThePatternOnRandomTexts) {
  // A fixed seed, so that a failing text turns up again on the next run.
  std::mt19937 random(20261217);
  // ':' and '/' are in twice, making half of the eight letters separators, so that many short
  // texts come near a match. The last two are line terminators, which '.' does not take.
  const std::wstring alphabet = L"ab:/:/\r\u2028";
  std::uniform_int_distribution<std::size_t> letter(0, alphabet.size() - 1);
  std::uniform_int_distribution<std::size_t> length(0, 14);
  for (int i = 0; i < 20000; ++i) {
    std::wstring text;
    for (std::size_t n = length(random); n > 0; --n) text += alphabet[letter(random)];
    ASSERT_EQ(MatchPropertyBinding(text), ByRegex(text)) << Narrow(text);
  }
}

TEST(PropertyBinding, HugeTextsTakeOnePass) {
  // No comparison with ByRegex here: a backtracking matcher may need far too much stack or time
  // for 100000 separators.
  const std::wstring slashes = L"property:" + std::wstring(100000, L'/') + L"Settings/Key";
  EXPECT_EQ(MatchPropertyBinding(slashes), (PropertyBinding{L"property", L"Settings", L"Key"}));
  std::wstring colons;
  // Many possible ends for the scheme and no '/' at all. No time limit is checked, so a matcher
  // that started over at each ':' would show only as a slow test.
  for (int i = 0; i < 100000; ++i) colons += L"a:";
  EXPECT_EQ(MatchPropertyBinding(colons), std::nullopt);
}

}  // namespace

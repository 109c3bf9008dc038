/*
 * Checks the text layer the tools share: splitting a command line into arguments, quoting one
 * argument so that it survives the split, and the small helpers for tags, printable text and
 * program names. Splitting and quoting are tested against each other as well as against fixed
 * text, in narrow and in wide strings, so a change to one side that the other doesn't follow shows
 * up here.
 */
#include "platform/tools/command_line.h"

#include "platform/tools/install_layout.h"

#include <gtest/gtest.h>

namespace platform::tools {
namespace {

using Arguments = std::vector<std::string>;

TEST(SplitCommandLine, FollowsTheRuntimeRulesForBlanksQuotesAndBackslashes) {
  // Backslashes count as escapes only in front of a quote. In a\\"b c" the pair halves to one
  // backslash and the quote opens a quoted run, giving the single argument a\b c, while in a\\b
  // both stay.
  const std::vector<std::pair<std::string, Arguments>> cases = {
      {"", {}},
      {"   \t ", {}},
      {"netsh interface  set interface", {"netsh", "interface", "set", "interface"}},
      {"a name=\"Local Area Connection 2\"", {"a", "name=Local Area Connection 2"}},
      {"\"C:\\Program Files\\x.exe\"  find kzrTap", {"C:\\Program Files\\x.exe", "find", "kzrTap"}},
      {"\"\"", {""}},
      {"a\\\\b c", {"a\\\\b", "c"}},
      {"a\\\"b", {"a\"b"}},
      {"a\\\\\"b c\"", {"a\\b c"}},
      {"\"a\"\"b\"", {"a\"b"}},
      {"\"unterminated arg", {"unterminated arg"}},
  };
  for (const auto& [line, expected] : cases) EXPECT_EQ(SplitCommandLine(line), expected) << line;
  EXPECT_EQ(SplitCommandLine(L"netsh interface ipv4 set dnsservers name=\"Veilpath\""),
            (std::vector<std::wstring>{L"netsh", L"interface", L"ipv4", L"set", L"dnsservers", L"name=Veilpath"}));
}

TEST(QuoteArgument, RoundTripsThroughTheSplitterAsOneArgument) {
  // Backslashes before a quote are doubled and one more escapes the quote, so \\" becomes five
  // backslashes and a quote. Trailing ones are doubled too, or the last would escape the closing
  // quote.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Veilpath", "\"Veilpath\""},
      {"Local Area Connection 2", "\"Local Area Connection 2\""},
      {"", "\"\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"ends\\", "\"ends\\\\\""},
      {"a\\b", "\"a\\b\""},
      {"a\\\"b", "\"a\\\\\\\"b\""},
      {"\\\\\"\\", "\"\\\\\\\\\\\"\\\\\""},
      {"\t tab\"", "\"\t tab\\\"\""},
  };
  for (const auto& [text, quoted] : cases) {
    EXPECT_EQ(QuoteArgument(text), quoted) << text;
    // The prefix makes the quote open in mid-word, and the word after it shows that the closing
    // quote really ends the argument.
    EXPECT_EQ(SplitCommandLine("name=" + QuoteArgument(text) + " next"), (Arguments{"name=" + text, "next"})) << text;
  }
  EXPECT_EQ(SplitCommandLine(L"x " + QuoteArgument(std::wstring_view(L"a \"b\\"))),
            (std::vector<std::wstring>{L"x", L"a \"b\\"}));
}

TEST(ToolArguments, TagsPrintableTextAndFileNamesOfRoles) {
  TaggedArgument tagged;
  ASSERT_TRUE(SplitTag("NextHop=fe80::8", tagged));
  EXPECT_EQ(tagged.tag, "nexthop");
  EXPECT_EQ(tagged.value, "fe80::8");
  ASSERT_TRUE(SplitTag("name=", tagged));
  EXPECT_EQ(tagged.value, "");
  // A value may be empty but a tag may not.
  EXPECT_FALSE(SplitTag("=value", tagged));
  EXPECT_FALSE(SplitTag("plain", tagged));

  // The escape character and the newline each become one question mark, so output can't drive a
  // terminal or start a new line.
  EXPECT_EQ(Printable("tun0\x1b[2J\nx"), "tun0?[2J?x");

  EXPECT_EQ(ProgramFileName(L"tapinstall.exe"), L"tapinstall");
  EXPECT_EQ(ProgramFileName(L"addtap.bat"), L"addtap");
  EXPECT_EQ(ProgramFileName(L"DELTAPALL.BAT"), L"DELTAPALL");
  EXPECT_EQ(ProgramFileName(L"netsh"), L"netsh");
  // Dropping the extension here would leave no name at all, so it stays.
  EXPECT_EQ(ProgramFileName(L".exe"), L".exe");
  EXPECT_EQ(ProgramFileName(L"openvpn.exe.txt"), L"openvpn.exe.txt");
}

}  // namespace
}  // namespace platform::tools

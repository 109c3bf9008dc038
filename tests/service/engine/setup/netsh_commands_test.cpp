#include "service/engine/setup/netsh_commands.h"

#include "platform/tools/command_line.h"
#include "platform/tools/netsh_actions.h"
#include "service/engine/common/text_conversion.h"
#include "service/engine/setup/network_flags.h"
#include "tests/service/engine/setup/setup_fixture.h"

#include <gtest/gtest.h>

namespace Veilpath::testing {
namespace {

using NetworkSetup = SetupTest;

TEST(NetshCommandLines, AreTheSystemsTexts) {
  const struct {
    std::wstring line;
    const wchar_t* expected;
  } cases[] = {
      {SetTapDnsCommandLine(L"10.8.0.1", L"Veilpath", false),
       L"netsh interface ipv4 set dnsservers source=static validate=no address=10.8.0.1 name=\"Veilpath\""},
      {SetTapDnsCommandLine(L"10.8.0.1", L"Veilpath", true),
       L"netsh interface ip set dns source=static addr=10.8.0.1 name=\"Veilpath\""},
      {AddIpv6RouteCommandLine(L"2000::/3", L"fe80::8", L"Veilpath"),
       L"netsh interface ipv6 add route store=active prefix=2000::/3 nexthop=fe80::8 interface=\"Veilpath\""},
      {AddIpv6RouteCommandLine(L"2000::/3", L"", L"vptun0"),
       L"netsh interface ipv6 add route store=active prefix=2000::/3 interface=\"vptun0\""},
      {RenameTapAdapterCommandLine(L"vptun0"), L"netsh interface  set interface newname=Veilpath name=\"vptun0\""},
  };
  for (const auto& c : cases) EXPECT_EQ(c.line, c.expected);
}

TEST(NetshCommandLines, AdapterNamesReachTheToolUnchanged) {
  for (const std::wstring adapter : {L"Veilpath", L"say \"hi\"", L"ends\\", L"a\\\"b", L"two  blanks\\\\"}) {
    SCOPED_TRACE(to_narrow(adapter));
    const struct {
      std::wstring line;
      std::size_t name_at;
      const wchar_t* tag;
    } lines[] = {
        {SetTapDnsCommandLine(L"10.8.0.1", adapter, false), 8, L"name="},
        {SetTapDnsCommandLine(L"10.8.0.1", adapter, true), 7, L"name="},
        {AddIpv6RouteCommandLine(L"2000::/3", L"fe80::8", adapter), 8, L"interface="},
        {RenameTapAdapterCommandLine(adapter), 5, L"name="},
    };
    for (const auto& line : lines) {
      const auto words = platform::tools::SplitCommandLine(std::wstring_view(line.line));
      ASSERT_EQ(words.size(), line.name_at + 1) << to_narrow(line.line);
      EXPECT_EQ(words[line.name_at], line.tag + adapter);
    }
  }
}

TEST_F(NetworkSetup, HiddenCommandsGiveNetshItsArgumentVectorAndRunNoOtherProgram) {
  std::vector<std::vector<std::string>> runs;
  const NetshRun record = [&runs](const std::vector<std::string>& arguments) {
    runs.push_back(arguments);
    return platform::tools::ToolResult{};
  };
  environment_->debug_logging = 1;

  const std::wstring line =
      L"netsh interface ipv4 set dnsservers source=static validate=no address=10.8.0.1 name=\"My Link\"";
  EXPECT_TRUE(RunHiddenCommand(line, record));
  EXPECT_EQ(runs, (std::vector<std::vector<std::string>>{{"interface", "ipv4", "set", "dnsservers", "source=static",
                                                          "validate=no", "address=10.8.0.1", "name=My Link"}}));
  EXPECT_TRUE(Logged(line));

  for (const auto* refused : {L"/bin/sh -c 'touch x'", L"cmd /c netsh", L"/usr/bin/netsh interface", L"\"\" x", L""}) {
    EXPECT_FALSE(RunHiddenCommand(refused, record)) << to_narrow(refused);
  }
  EXPECT_EQ(runs.size(), 1u) << "nothing else ran";
}

TEST_F(NetworkSetup, NetshCommandsRunThroughTheToolsOwnParserAndActions) {
  // Nothing is changed on this machine: no such link, or the syntax is refused.
  const struct {
    std::vector<std::string> arguments;
    std::string_view output_start;
  } cases[] = {
      {{"interface", "ipv4", "set", "dnsservers", "source=static", "validate=no", "address=10.8.0.1",
        "name=nosuchlink0"},
       platform::tools::kNetshElementNotFound},
      {{"interface", "ipv4", "set", "dnsservers", "source=static", "validate=no", "address=10.8.0.1 x",
        "name=nosuchlink0"},
       platform::tools::kNetshBadSyntax},
      {{"interface", "ipv6", "add", "route", "store=persistent", "prefix=2000::/3", "interface=nosuchlink0"},
       platform::tools::kNetshBadSyntax},
  };
  for (const auto& c : cases) {
    const auto result = RunNetshInProcess(c.arguments);
    EXPECT_EQ(result.exit_code, platform::tools::kNetshFailed);
    EXPECT_TRUE(result.output.starts_with(c.output_start)) << result.output;
  }
}

TEST_F(NetworkSetup, ADnsAddressThatIsNoIpLiteralNeverReachesACommand) {
  SetTapDns("10.8.0.1 name=\"eth0\"");
  EXPECT_TRUE(Logged(L"adding DNS address"));
  EXPECT_TRUE(Logged(L"DNS address refused, it is no IP address"));
  EXPECT_FALSE(VerifyTapDns("not an address"));
}

}  // namespace
}  // namespace Veilpath::testing

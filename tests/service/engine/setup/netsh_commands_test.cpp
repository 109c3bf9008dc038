#include "service/engine/setup/netsh_commands.h"

#include "platform/tools/command_line.h"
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

TEST_F(NetworkSetup, HiddenCommandsRunOnlyTheProgramFoldersToolWithAnArgumentVector) {
  const auto record = Root() / "netsh.args";
  WriteScript(ProgramFolder() / "netsh", "printf '%s\\n' \"$@\" >> \"" + record.string() + "\"\n");
  environment_->debug_logging = 1;

  const std::wstring line =
      L"netsh interface ipv4 set dnsservers source=static validate=no address=10.8.0.1 name=\"My Link\"";
  EXPECT_TRUE(RunHiddenCommand(line));
  EXPECT_EQ(FileText(record),
            "interface\nipv4\nset\ndnsservers\nsource=static\nvalidate=no\naddress=10.8.0.1\nname=My Link\n");
  EXPECT_TRUE(Logged(line));
  const std::string recorded = FileText(record);

  for (const auto* refused : {L"/bin/sh -c 'touch x'", L"cmd /c netsh", L"\"\" x", L""}) {
    EXPECT_FALSE(RunHiddenCommand(refused)) << to_narrow(refused);
  }
  EXPECT_EQ(FileText(record), recorded) << "nothing else ran";
}

TEST_F(NetworkSetup, ADnsAddressThatIsNoIpLiteralNeverReachesACommand) {
  SetTapDns("10.8.0.1 name=\"eth0\"");
  EXPECT_TRUE(Logged(L"adding DNS address"));
  EXPECT_TRUE(Logged(L"DNS address refused, it is no IP address"));
  EXPECT_FALSE(VerifyTapDns("not an address"));
}

}  // namespace
}  // namespace Veilpath::testing

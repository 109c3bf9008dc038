#include "platform/tools/netsh_command.h"

#include "platform/tools/command_line.h"
#include "platform/tools/netsh_actions.h"
#include "tests/fixtures/recording_dns.h"

#include <gtest/gtest.h>

namespace platform::tools {
namespace {

const std::string Q = "\"";

// The arguments netsh gets from one of the engine's command lines.
std::vector<std::string> ArgumentsOf(const std::string& command_line) {
  // The line must hold at least one word, since front and erase need one. A bare "netsh" passes
  // and yields an empty argument list.
  auto words = SplitCommandLine(command_line);
  EXPECT_EQ(words.front(), "netsh");
  words.erase(words.begin());
  return words;
}

TEST(NetshCommand, TheEnginesCommandLinesParseToTheirActions) {
  const std::string N = "Veilpath";
  // Both DNS spellings, "ip set dns ... addr=" and "ipv4 set dnsservers ... address=", must give
  // the same command. A route without nexthop gets an empty string there, not an error. The last
  // row shows that keywords and tags match in any letter case and that tags may come in another
  // order, while the link name keeps its case.
  const std::vector<std::pair<std::string, NetshCommand>> cases = {
      {"netsh interface ip set dns source=static addr=10.8.0.1 name=" + Q + N + Q, SetDnsServer{"10.8.0.1", N}},
      {"netsh interface ipv4 set dnsservers source=static validate=no address=10.8.0.1 name=" + Q + N + Q,
       SetDnsServer{"10.8.0.1", N}},
      {"netsh interface ipv6 add route store=active prefix=2000::/3 nexthop=fe80::8 interface=" + Q + N + Q,
       AddIpv6RouteCommand{"2000::/3", "fe80::8", N}},
      {"netsh interface ipv6 add route store=active prefix=2001:db8::/32 interface=" + Q + N + Q,
       AddIpv6RouteCommand{"2001:db8::/32", "", N}},
      {"netsh interface  set interface newname=Veilpath name=" + Q + "vptun0" + Q,
       RenameInterface{"Veilpath", "vptun0"}},
      {"netsh interface set interface name=" + Q + N + Q + " admin=disabled", SetInterfaceAdmin{N, false}},
      {"netsh INTERFACE IPv4 Set DnsServers Name=Veilpath Source=Static Address=fd00::1", SetDnsServer{"fd00::1", N}},
  };
  for (const auto& [line, expected] : cases) {
    const auto parsed = ParseNetsh(ArgumentsOf(line));
    // Stops at the first line that fails to parse, because the command means nothing without ok.
    ASSERT_TRUE(parsed.ok) << line << ": " << parsed.error;
    EXPECT_EQ(parsed.command, expected) << line;
  }
}

TEST(NetshCommand, RefusesWhatIsNoAddressPrefixOrLinkAndCommandsItDoesNotKnow) {
  const std::string tail = " name=Veilpath";
  const std::vector<std::string> refused = {
      "netsh",
      "netsh interface ipv4 delete dnsservers name=Veilpath",
      "netsh interface ipv4 set dnsservers source=dhcp name=Veilpath",
      "netsh interface ipv4 set dnsservers source=static address=10.8.0.1;reboot" + tail,
      "netsh interface ipv4 set dnsservers source=static address=" + Q + "10.8.0.1 nameserver 1.1.1.1" + Q + tail,
      "netsh interface ipv4 set dnsservers source=static address=10.8.0.1 addr=10.8.0.2" + tail,
      "netsh interface ipv4 set dnsservers source=static address=10.8.0.1 name=Veilpath name=eth0",
      "netsh interface ipv4 set dnsservers source=static address=10.8.0.1 colour=blue" + tail,
      "netsh interface ipv4 set dnsservers source=static address=10.8.0.1 stray" + tail,
      "netsh interface ipv4 set dnsservers source=static address=10.8.0.1 name=../../etc",
      "netsh interface ipv4 set dnsservers source=static address=10.8.0.1 name=" + Q + "a b" + Q,
      "netsh interface ipv4 set dnsservers source=static address=10.8.0.1 name=-rf",
      "netsh interface ipv4 set dnsservers source=static address=10.8.0.1 name=",
      "netsh interface ipv6 add route store=persistent prefix=2000::/3 interface=Veilpath",
      "netsh interface ipv6 add route prefix=2000::1/3 interface=Veilpath",
      "netsh interface ipv6 add route prefix=10.0.0.0/8 interface=Veilpath",
      "netsh interface ipv6 add route prefix=2000::/3 nexthop=gateway interface=Veilpath",
      "netsh interface set interface newname=ThisNameIsTooLong name=vptun0",
      "netsh interface set interface newname=Veilpath admin=enabled name=vptun0",
      "netsh interface set interface name=Veilpath admin=off",
  };
  for (const auto& line : refused) {
    const auto parsed = ParseNetsh(ArgumentsOf(line));
    EXPECT_FALSE(parsed.ok) << line;
    // The error text is what the user sees below the syntax message, so a refusal has to carry
    // one.
    EXPECT_FALSE(parsed.error.empty()) << line;
  }
}

TEST(NetshCommand, ARefusedCommandPrintsTheSyntaxMessageAndFails) {
  Veilpath::testing::RecordingDns dns;
  // The link name "v" is acceptable, so the address alone causes the refusal, and it must come
  // before the backend is called.
  const auto result = RunNetsh({"interface", "ipv4", "set", "dnsservers", "source=static", "address=x", "name=v"}, dns);
  EXPECT_EQ(result.exit_code, kNetshFailed);
  EXPECT_EQ(result.output, std::string(kNetshBadSyntax) + "\nnot an IP address: \"x\"\n");
  EXPECT_TRUE(dns.calls.empty());
}

}  // namespace
}  // namespace platform::tools

#include "service/engine/setup/address_text.h"
#include "service/engine/setup/dns_policy.h"
#include "service/engine/setup/netsh_commands.h"
#include "service/engine/setup/network_flags.h"
#include "service/engine/common/registry_helpers.h"
#include "platform/net/ip_address.h"
#include "tests/service/engine/setup/setup_fixture.h"

#include <gtest/gtest.h>

namespace Veilpath::testing {
namespace {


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

TEST(AddressText, FollowsTheLibraryAndTheFallbackForm) {
  const auto v6 = [](std::string_view text) { return *platform::net::ParseIpAddress(text); };
  EXPECT_EQ(AddressToText(ip::address::V4(192, 0, 2, 7)), "192.0.2.7");
  EXPECT_EQ(AddressToText(v6("2001:db8:0:0:1:0:0:1")), "2001:db8::1:0:0:1");
  EXPECT_EQ(AddressToText(ip::address{}), "");

  const struct {
    const char* address;
    const char* fallback;
  } cases[] = {
      {"2001:db8:0:0:1:0:0:1", "2001:db8::1:0:0:1"},
      {"2001:db8:0:1:1:1:1:1", "2001:db8::1:1:1:1:1"},  // a run of one group too
      {"::", "::"},
      {"::1", "::1"},
      {"fe80::8", "fe80::8"},
      {"2001:db8:aa:bb:cc:dd:ee:ff", "2001:db8:aa:bb:cc:dd:ee:ff"},
      {"::ffff:192.0.2.1", "::ffff:192.0.2.1"},
      {"10.0.0.1", "10.0.0.1"},
  };
  for (const auto& c : cases) EXPECT_EQ(AddressToTextFallback(v6(c.address)), c.fallback) << c.address;
}

TEST(AddressText, ComparesAddressesNotTheirTexts) {
  EXPECT_TRUE(SameAddress(platform::net::ParseIpAddress("2001:db8::1"), *platform::net::ParseIpAddress("2001:0db8:0:0:0:0:0:1")));
  EXPECT_FALSE(SameAddress(platform::net::ParseIpAddress("10.8.0.1"), *platform::net::ParseIpAddress("10.8.0.2")));
  EXPECT_FALSE(platform::net::ParseIpAddress("10.8.0.1 name=x"));
  EXPECT_FALSE(platform::net::ParseIpAddress("dns.example"));
}

using NetworkSetup = SetupTest;

TEST_F(NetworkSetup, BlockOutsideDnsIsDecidedByVersionAndSetting) {
  const FileVersion ncsi{6, 1, 7601, 22676}, nla{6, 1, 7601, 22137};
  const struct {
    const char* what;
    OsVersion version;
    FileVersion nlasvc;
    std::int32_t disabled;
    bool block;
  } cases[] = {
      {"Windows 7 SP1 updated", FakeSystemInformation::Version(6, 1, 7601), nla, 0, true},
      {"Nlasvc one below", FakeSystemInformation::Version(6, 1, 7601), {6, 1, 7601, 22136}, 0, false},
      {"Windows 7 build 7600", FakeSystemInformation::Version(6, 1, 7600), nla, 0, false},
      {"Windows 8", FakeSystemInformation::Version(6, 2, 9200), {}, 0, true},
      {"Windows 8, setting", FakeSystemInformation::Version(6, 2, 9200), {}, 1, false},
      {"Vista", FakeSystemInformation::Version(6, 0, 6002), nla, 0, false},
  };
  for (const auto& c : cases) {
    system_->reported_version = c.version;
    system_->file_versions = {{"C:\\Windows\\System32\\Ncsi.dll", ncsi},
                              {"C:\\Windows\\System32\\Nlaapi.dll", nla},
                              {"C:\\Windows\\System32\\Nlasvc.dll", c.nlasvc}};
    host_->SetIntSetting(SettingId::DisableBlockOutsideDNS, c.disabled);
    NetworkFlags flags;
    DecideBlockOutsideDns(flags);
    EXPECT_EQ(flags.BlockOutsideDns.load(), c.block) << c.what;
  }
}

TEST_F(NetworkSetup, PolicyValuesAreSetWhileConnectedAndPutBackAfterwards) {
  const platform::registry::Store store(Root() / "registry");
  const std::wstring smart_key = L"Software\\Policies\\Microsoft\\Windows NT\\DNSClient";
  const std::wstring parallel_key = L"SYSTEM\\CurrentControlSet\\Services\\Dnscache\\Parameters";
  ASSERT_TRUE(WriteHklmDword(parallel_key, L"DisableParallelAandAAAA", 7, store));
  environment_->debug_logging = 1;

  const auto smart = SaveDnsPolicyValue(DnsPolicyValue::kSmartNameResolution, store);
  const auto parallel = SaveDnsPolicyValue(DnsPolicyValue::kParallelAandAAAA, store);
  EXPECT_EQ(smart, kPolicyWasOff) << "absent";
  EXPECT_EQ(parallel, kPolicyWasOn);
  SetDnsPolicyValue(DnsPolicyValue::kSmartNameResolution, kPolicyWasOn, true, store);
  SetDnsPolicyValue(DnsPolicyValue::kParallelAandAAAA, kPolicyWasOn, true, store);
  std::uint32_t value = 9;
  ASSERT_TRUE(ReadHklmDword(smart_key, L"DisableSmartNameResolution", value, store));
  EXPECT_EQ(value, 1u);
  EXPECT_TRUE(Logged(L"DisableSmartNameResolution=1"));

  SetDnsPolicyValue(DnsPolicyValue::kSmartNameResolution, smart, true, store);
  SetDnsPolicyValue(DnsPolicyValue::kParallelAandAAAA, parallel, true, store);
  ASSERT_TRUE(ReadHklmDword(smart_key, L"DisableSmartNameResolution", value, store));
  EXPECT_EQ(value, 0u) << "a value absent before exists as 0 afterwards";
  ASSERT_TRUE(ReadHklmDword(parallel_key, L"DisableParallelAandAAAA", value, store));
  EXPECT_EQ(value, 1u) << "a non-zero value is written back as 1";

  // Not on Windows 7, and not while outside DNS is not blocked.
  system_->reported_version = FakeSystemInformation::Version(6, 1, 7601);
  SetDnsPolicyValue(DnsPolicyValue::kSmartNameResolution, kPolicyWasOn, true, store);
  system_->reported_version = FakeSystemInformation::Version(10, 0, 19045);
  SetDnsPolicyValue(DnsPolicyValue::kSmartNameResolution, kPolicyWasOn, false, store);
  ASSERT_TRUE(ReadHklmDword(smart_key, L"DisableSmartNameResolution", value, store));
  EXPECT_EQ(value, 0u);
}

TEST_F(NetworkSetup, HiddenCommandsRunOnlyTheProgramFoldersToolWithAnArgumentVector) {
  const auto record = Root() / "netsh.args";
  WriteScript(ProgramFolder() / "netsh", "printf '%s\\n' \"$@\" >> \"" + record.string() + "\"\n");
  environment_->debug_logging = 1;

  const std::wstring line = L"netsh interface ipv4 set dnsservers source=static validate=no address=10.8.0.1 name=\"My Link\"";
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

TEST_F(NetworkSetup, OnWindowsXpThereIsNoGlobalIpv6AndNoBlockRoute) {
  system_->reported_version = FakeSystemInformation::Version(5, 1, 2600);
  NetworkFlags flags;
  flags.HasGlobalIpv6 = true;
  DetectGlobalIpv6(flags);
  EXPECT_FALSE(flags.HasGlobalIpv6.load());

  BlockIpv6Traffic(flags);
  EXPECT_FALSE(Logged(L"blocking IPv6 traffic"));
  flags.HasGlobalIpv6 = true;
  host_->SetIntSetting(SettingId::DisableBlockIPv6Traffic, 1);
  BlockIpv6Traffic(flags);
  EXPECT_FALSE(Logged(L"blocking IPv6 traffic"));
}

}  // namespace
}  // namespace Veilpath::testing

#include "service/engine/setup/network_flags.h"

#include "service/engine/setup/netsh_commands.h"
#include "tests/service/engine/setup/setup_fixture.h"

#include <gtest/gtest.h>

namespace Veilpath::testing {
namespace {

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

#include "kzr/ip/adapter_enumerator.h"

#include "kzr/ip/ip_status.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

namespace ip {
namespace {

TEST(AdapterEnumerator, SeesTheLoopbackInterfaceWithItsAddressAndEndsWith259) {
  adapter_enumerator adapters;
  ASSERT_EQ(adapters.find_first(), 0u);
  std::vector<adapter> seen;
  for (adapter entry; adapters.fill_adapter(entry) == 0;) seen.push_back(entry);
  adapter unused;
  EXPECT_EQ(adapters.fill_adapter(unused), kNoMoreItems);

  const auto lo = std::find_if(seen.begin(), seen.end(), [](const adapter& a) { return a.friendly_name == L"lo"; });
  ASSERT_NE(lo, seen.end());
  EXPECT_TRUE(lo->up);
  EXPECT_GT(lo->index, 0u);
  const auto& addresses = lo->unicast_addresses;
  EXPECT_NE(std::find(addresses.begin(), addresses.end(), address::V4(127, 0, 0, 1)), addresses.end());
  EXPECT_TRUE(
      std::is_sorted(seen.begin(), seen.end(), [](const adapter& a, const adapter& b) { return a.index < b.index; }));

  // A new find_first starts over.
  ASSERT_EQ(adapters.find_first(), 0u);
  adapter first;
  ASSERT_EQ(adapters.fill_adapter(first), 0u);
  EXPECT_EQ(first.friendly_name, seen.front().friendly_name);
}

TEST(AdapterEnumerator, ReadsNameServersOfResolvConf) {
  std::istringstream text(
      "# comment\nsearch example.org\nnameserver 192.0.2.53\nnameserver fe80::1%eth0\n"
      "nameserver not-an-address\n  nameserver   2001:db8::53  \noptions edns0\n");
  const auto servers = detail::ParseNameServers(text);
  ASSERT_EQ(servers.size(), 3u);
  EXPECT_EQ(servers[0], address::V4(192, 0, 2, 53));
  EXPECT_EQ(servers[1].family, kFamilyIPv6);
  EXPECT_EQ(servers[1].bytes[0], 0xFE);
  EXPECT_EQ(servers[2].bytes[15], 0x53);
}

}  // namespace
}  // namespace ip

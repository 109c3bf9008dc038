/*
 * Walks the machine's real network interfaces: find_first begins a pass, then each fill_adapter
 * call yields one adapter until it returns non-zero.
 */
#include "kzr/ip/adapter_enumerator.h"

#include "kzr/ip/ip_status.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace ip {
namespace {

TEST(AdapterEnumerator, SeesTheLoopbackInterfaceWithItsAddressAndEndsWith259) {
  adapter_enumerator adapters;
  ASSERT_EQ(adapters.find_first(), 0u);
  std::vector<adapter> seen;
  // The loop stops on any non-zero status, so the call after it checks that the reason was the end
  // of the list.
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
  // Holds only while the set of interfaces stays unchanged between the two passes.
  EXPECT_EQ(first.friendly_name, seen.front().friendly_name);
}

}  // namespace
}  // namespace ip

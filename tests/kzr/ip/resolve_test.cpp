#include "kzr/ip/resolve.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace ip {
namespace {

TEST(Resolve, ResolvesNamesAndAddressTextsOfBothFamilies) {
  const address v4_loopback = address::V4(127, 0, 0, 1);
  const address v6_loopback = address::V6({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1});

  std::vector<address> addresses;
  ASSERT_EQ(winsock2::getaddrinfo(L"127.0.0.1", addresses), 0u);
  EXPECT_EQ(addresses, std::vector<address>{v4_loopback});

  ASSERT_EQ(winsock2::getaddrinfo(L"::1", addresses), 0u);
  EXPECT_EQ(addresses, std::vector<address>{v6_loopback});

  ASSERT_EQ(winsock2::getaddrinfo(L"localhost", addresses), 0u);
  ASSERT_FALSE(addresses.empty());
  EXPECT_TRUE(std::all_of(addresses.begin(), addresses.end(),
                          [&](const address& a) { return a == v4_loopback || a == v6_loopback; }));
  // One entry per address, not one per socket type.
  EXPECT_EQ(std::count(addresses.begin(), addresses.end(), addresses.front()), 1);
}

TEST(Resolve, ReportsBadAndUnknownNames) {
  std::vector<address> addresses{address::V4(1, 2, 3, 4)};
  EXPECT_EQ(winsock2::getaddrinfo(L"", addresses), 87u);
  EXPECT_TRUE(addresses.empty());
  EXPECT_NE(winsock2::getaddrinfo(L"no-such-host.invalid", addresses), 0u);
  EXPECT_TRUE(addresses.empty());
}

}  // namespace
}  // namespace ip

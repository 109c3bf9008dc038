#include "kzr/ip/ping.h"

#include "kzr/ip/ip_library.h"
#include "kzr/ip/ip_status.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <string>

namespace ip {
namespace {

bool HasIpv6Loopback() {
  std::ifstream interfaces("/proc/net/if_inet6");
  for (std::string line; std::getline(interfaces, line);) {
    if (line.rfind("00000000000000000000000000000001 ", 0) == 0) return true;
  }
  return false;
}

TEST(Ping, EchoToLoopbackIsAnsweredWithItsRoundTripTime) {
  if (::geteuid() != 0) GTEST_SKIP() << "raw ICMP sockets need root";
  EXPECT_TRUE(hlpapi::can_be_used());

  std::vector<address> targets{address::V4(127, 0, 0, 1)};
  if (HasIpv6Loopback()) {
    targets.push_back(address::V6({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}));
  } else {
    std::cout << "::1 is not configured; only the IPv4 echo is tried\n";
  }
  for (const auto& target : targets) {
    SCOPED_TRACE(static_cast<int>(target.family));
    hlpapi::echo_reply reply;
    reply.status = 99;
    ASSERT_EQ(hlpapi::ping(target, 1, reply, 1000), 0u);
    EXPECT_EQ(reply.status, echo_status::kSuccess);
    EXPECT_EQ(reply.from, target);
    EXPECT_LT(reply.round_trip_ms, 100u);
  }
}

TEST(Ping, RejectsBadArgumentsWithoutSending) {
  hlpapi::echo_reply reply;
  EXPECT_EQ(hlpapi::ping(address{}, 1, reply), 87u);
  EXPECT_EQ(hlpapi::ping(address::V4(127, 0, 0, 1), 0, reply), 87u);
}

}  // namespace
}  // namespace ip

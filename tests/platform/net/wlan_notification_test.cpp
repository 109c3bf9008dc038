/*
 * Checks the record ConnectionNotification builds: its security flag from three access point flag
 * words, and its SSID from raw bytes.
 */
#include "platform/net/wlan_notification.h"

#include <gtest/gtest.h>

#include <string>

namespace platform::net {
namespace {

// The span borrows the string's memory, so a temporary argument lasts only until the end of the
// full expression that makes the call.
std::span<const std::uint8_t> Bytes(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

TEST(WlanNotification, SecurityIsAnyOfPrivacyWpaAndRsn) {
  struct Case {
    AccessPointSecurity security;
    bool enabled;
  };
  // Each flag word is set alone, so leaving any of the three out of the decision fails a row.
  const Case cases[] = {
      {{0, 0, 0}, false},    {{kApFlagPrivacy, 0, 0}, true}, {{0, 0x100, 0}, true},
      {{0, 0, 0x100}, true}, {{0x2, 0, 0}, false},  // WPS alone is no security
  };
  for (const auto& row : cases) {
    const auto notification = ConnectionNotification(kWlanConnectionComplete, 0, Bytes("cafe"), row.security);
    EXPECT_EQ(notification.security_enabled, row.enabled)
        << row.security.flags << "/" << row.security.wpa_flags << "/" << row.security.rsn_flags;
    EXPECT_EQ(notification.source, kWlanSourceAcm);
    EXPECT_EQ(notification.size, kWlanConnectionDataSize);
  }
}

TEST(WlanNotification, SsidKeepsItsBytesUpToThirtyTwo) {
  // The explicit length of 5 keeps the zero byte and what follows it.
  const std::string odd("a\0b\xff\x80", 5);
  EXPECT_EQ(ConnectionNotification(kWlanDisconnected, 3, Bytes(odd), {}).ssid, odd);
  EXPECT_EQ(ConnectionNotification(kWlanDisconnected, 3, Bytes(std::string(40, 'x')), {}).ssid, std::string(32, 'x'));
  EXPECT_EQ(ConnectionNotification(kWlanDisconnected, 3, {}, {}).ssid, "");
}

}  // namespace
}  // namespace platform::net

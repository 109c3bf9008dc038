#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace platform::net {

// Notification sources, as a mask.
inline constexpr std::uint32_t kWlanSourceNone = 0;
inline constexpr std::uint32_t kWlanSourceAcm = 0x08;  // connections made and lost
inline constexpr std::uint32_t kWlanSourceMsm = 0x10;  // media state

// Codes of the ACM source.
inline constexpr std::uint32_t kWlanConnectionComplete = 10;
inline constexpr std::uint32_t kWlanDisconnected = 21;

// Bytes of the connection data that codes 10 and 21 carry.
inline constexpr std::uint32_t kWlanConnectionDataSize = 572;
inline constexpr std::size_t kMaxSsidLength = 32;

// One WLAN notification with its connection data.
struct WlanNotification {
  std::uint32_t source = kWlanSourceNone;
  std::uint32_t code = 0;
  std::uint32_t size = 0;    // bytes of data the notification carries
  std::uint32_t reason = 0;  // 0: the connection succeeded
  bool security_enabled = false;
  std::string ssid;  // the network's name as raw bytes, at most 32

  bool operator==(const WlanNotification&) const = default;
};

// What NetworkManager tells of an access point (NM80211ApFlags and the WPA
// and RSN NM80211ApSecurityFlags).
struct AccessPointSecurity {
  std::uint32_t flags = 0;
  std::uint32_t wpa_flags = 0;
  std::uint32_t rsn_flags = 0;
};

inline constexpr std::uint32_t kApFlagPrivacy = 0x1;

// The ACM notification of a connection change on an access point. Security
// is enabled when any of privacy, WPA or RSN is; an SSID longer than a WLAN
// name can be is cut to its first 32 bytes.
WlanNotification ConnectionNotification(std::uint32_t code, std::uint32_t reason, std::span<const std::uint8_t> ssid,
                                        const AccessPointSecurity& security);

}  // namespace platform::net

/*
 * Builds the notification of a WLAN connection change from a code, a reason, raw SSID bytes and
 * the access point's security flags.
 */
#include "platform/net/wlan_notification.h"

#include <algorithm>

namespace platform::net {

WlanNotification ConnectionNotification(std::uint32_t code, std::uint32_t reason, std::span<const std::uint8_t> ssid,
                                        const AccessPointSecurity& security) {
  WlanNotification notification;
  notification.source = kWlanSourceAcm;
  notification.code = code;
  notification.size = kWlanConnectionDataSize;
  notification.reason = reason;
  notification.security_enabled =
      (security.flags & kApFlagPrivacy) != 0 || security.wpa_flags != 0 || security.rsn_flags != 0;
  // The min is needed because first() is undefined for a count beyond the span's size.
  const auto kept = ssid.first(std::min(ssid.size(), kMaxSsidLength));
  notification.ssid.assign(kept.begin(), kept.end());
  return notification;
}

}  // namespace platform::net

// What NetworkManager tells of an access point, into the WLAN record and the
// watchdog's SSID text. Layout: code selector (1 byte), reason, flags, WPA
// flags, RSN flags (4 bytes each, little-endian), then the SSID bytes.
#include "platform/net/wlan_notification.h"
#include "platform/os/utf8.h"
#include "service/engine/wifi/ssid_text.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

namespace {

std::uint32_t Word(const std::uint8_t* at) {
  return static_cast<std::uint32_t>(at[0]) | static_cast<std::uint32_t>(at[1]) << 8U |
         static_cast<std::uint32_t>(at[2]) << 16U | static_cast<std::uint32_t>(at[3]) << 24U;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  constexpr std::size_t kHeader = 17;
  if (size < kHeader) return 0;
  const std::uint32_t code =
      (data[0] & 1U) != 0 ? platform::net::kWlanDisconnected : platform::net::kWlanConnectionComplete;
  const platform::net::AccessPointSecurity security{Word(data + 5), Word(data + 9), Word(data + 13)};
  const std::span<const std::uint8_t> ssid(data + kHeader, size - kHeader);
  const auto record = platform::net::ConnectionNotification(code, Word(data + 1), ssid, security);

  if (record.source != platform::net::kWlanSourceAcm || record.code != code) std::abort();
  if (record.size != platform::net::kWlanConnectionDataSize) std::abort();
  const bool secured =
      (security.flags & platform::net::kApFlagPrivacy) != 0 || security.wpa_flags != 0 || security.rsn_flags != 0;
  if (record.security_enabled != secured) std::abort();
  if (record.ssid.size() > platform::net::kMaxSsidLength) std::abort();
  if (record.ssid != std::string(ssid.begin(), ssid.begin() + static_cast<std::ptrdiff_t>(record.ssid.size()))) {
    std::abort();
  }

  // A name is either read whole (it writes back as the same bytes) or not at all.
  const auto text = Veilpath::SsidText(record.ssid);
  if (!text.empty() && platform::os::Utf8FromWide(text) != record.ssid) std::abort();
  return 0;
}

#pragma once

#include "platform/net/wlan_notification.h"

#include <cstdint>
#include <functional>
#include <system_error>

namespace platform::net {

// Where WLAN notifications come from, in the steps of a WLAN client: reach
// the WLAN layer, open a client of the WLAN service, register for
// notifications. Each step fails with an error code.
class WlanSource {
 public:
  using Handler = std::function<void(const WlanNotification& notification)>;

  virtual ~WlanSource() = default;

  // The layer the WLAN service is reached through.
  virtual std::error_code Load() = 0;
  // A client of the running WLAN service; ESRCH when the service is not running.
  virtual std::error_code Open() = 0;
  // Hands every later notification of the `sources` mask to `handler`, in
  // order, on a thread of the source.
  virtual std::error_code Register(std::uint32_t sources, Handler handler) = 0;
  // Registers no source: once it returned the handler is not called again
  // (unless it is called from the handler itself).
  virtual void Unregister() = 0;
};

}  // namespace platform::net

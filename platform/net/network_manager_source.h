#pragma once

#include "platform/dbus/bus.h"
#include "platform/net/wlan_source.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace platform::net {

// WLAN notifications from NetworkManager on the system bus. A WiFi device
// that becomes activated gives "connection complete" with its access point's
// SSID and security; one that fails to activate gives "connection complete"
// with NetworkManager's reason; one that leaves the activated state gives
// "disconnected" for the network it had. Only NetworkManager's own signals
// are heard (the bus routes those of its name's owner alone).
class NetworkManagerSource final : public WlanSource {
 public:
  // The system bus, or the bus at `bus_address` (tests).
  explicit NetworkManagerSource(std::string bus_address = {});
  ~NetworkManagerSource() override;

  std::error_code Load() override;
  std::error_code Open() override;
  std::error_code Register(std::uint32_t sources, Handler handler) override;
  void Unregister() override;

 private:
  struct Network {
    std::string ssid;
    AccessPointSecurity security;
  };
  struct Device {
    bool wifi = false;
    bool activated = false;
    Network network;  // of the activated connection
  };

  void OnStateChanged(const platform::dbus::Signal& signal);
  // nullopt for a device that is gone or not a WiFi device.
  std::optional<Device> ReadDevice(const std::string& path);
  // The network of the device's access point; nullopt when it cannot be read.
  std::optional<Network> ReadNetwork(const std::string& device_path);
  std::optional<std::uint32_t> ReadNumber(const std::string& path, const std::string& interface,
                                          const std::string& name);
  std::optional<std::string> ReadObjectPath(const std::string& path, const std::string& interface,
                                            const std::string& name);

  const std::string bus_address_;
  std::unique_ptr<platform::dbus::Bus> bus_;
  platform::dbus::Subscription subscription_;

  std::mutex mutex_;
  std::uint32_t sources_ = kWlanSourceNone;  // guarded by mutex_
  Handler handler_;                          // guarded by mutex_
  std::map<std::string, Device> devices_;    // guarded by mutex_
};

}  // namespace platform::net

/*
 * Turns NetworkManager's device state signals into WLAN notifications. Load has to succeed first,
 * as it opens the bus that the other calls use; Register then subscribes to the signals and reads
 * the devices already there. A signal is compared with the state remembered for its device path,
 * and a notification results when a WiFi device enters or leaves the activated state or fails to
 * reach it. The remembered devices, the source mask and the handler are shared under one mutex,
 * which is released before the bus is asked for properties and before the handler runs.
 */
#include "platform/net/network_manager_source.h"

#include <cerrno>
#include <utility>
#include <vector>

namespace platform::net {
namespace {

using platform::dbus::Value;

constexpr char kService[] = "org.freedesktop.NetworkManager";
constexpr char kManagerPath[] = "/org/freedesktop/NetworkManager";
constexpr char kDeviceInterface[] = "org.freedesktop.NetworkManager.Device";
constexpr char kWirelessInterface[] = "org.freedesktop.NetworkManager.Device.Wireless";
constexpr char kActiveInterface[] = "org.freedesktop.NetworkManager.Connection.Active";
constexpr char kAccessPointInterface[] = "org.freedesktop.NetworkManager.AccessPoint";

// NMDeviceType and NMDeviceState values.
constexpr std::uint32_t kDeviceTypeWifi = 2;
constexpr std::uint32_t kStateActivated = 100;
constexpr std::uint32_t kStateFailed = 120;
// NMDeviceStateReason "none": a failure that names no reason still is one.
constexpr std::uint32_t kReasonNone = 1;

// D-Bus has no null object path; NetworkManager gives "/" where there is no object.
bool IsObject(const std::optional<std::string>& path) { return path && !path->empty() && *path != "/"; }

}  // namespace

NetworkManagerSource::NetworkManagerSource(std::string bus_address) : bus_address_(std::move(bus_address)) {}

NetworkManagerSource::~NetworkManagerSource() {
  // The subscription is dropped before the bus it was made on.
  Unregister();
  bus_.reset();
}

std::error_code NetworkManagerSource::Load() {
  return bus_address_.empty() ? platform::dbus::Bus::OpenSystem(bus_) : platform::dbus::Bus::Open(bus_address_, bus_);
}

std::error_code NetworkManagerSource::Open() {
  if (!bus_) return std::make_error_code(std::errc::not_connected);
  bool running = false;
  if (const auto error = bus_->NameHasOwner(kService, running)) return error;
  // The lookup itself worked here; ESRCH says that nobody owns the service's name.
  return running ? std::error_code() : std::error_code(ESRCH, std::system_category());
}

std::error_code NetworkManagerSource::Register(std::uint32_t sources, Handler handler) {
  if (!bus_) return std::make_error_code(std::errc::not_connected);
  // A second Register replaces the first, so the old subscription ends before its handler and
  // devices are overwritten.
  Unregister();
  {
    const std::lock_guard lock(mutex_);
    sources_ = sources;
    handler_ = std::move(handler);
    devices_.clear();
  }
  const platform::dbus::SignalMatch match{kService, "", kDeviceInterface, "StateChanged"};
  // Subscribing comes before reading the devices, so that a change of state during the reading is
  // not missed.
  if (const auto error = bus_->Subscribe(
          match, [this](const platform::dbus::Signal& signal) { OnStateChanged(signal); }, subscription_)) {
    return error;
  }
  // What is connected now is only remembered, so that leaving it is told.
  std::vector<Value> reply;
  if (const auto error = bus_->Call({kService, kManagerPath, kService, "GetDevices"}, reply)) {
    Unregister();
    return error;
  }
  const auto* paths = reply.size() == 1 ? reply[0].AsList() : nullptr;
  // A reply of another shape is no error: the subscription stands, and devices are learned from
  // their first signals.
  if (paths == nullptr) return {};
  for (const auto& path : *paths) {
    const auto* text = path.AsText();
    if (text == nullptr) continue;
    auto device = ReadDevice(*text);
    if (!device) continue;
    const std::lock_guard lock(mutex_);
    // try_emplace keeps an entry that a signal stored in the meantime, which may be newer than
    // what was read here.
    devices_.try_emplace(*text, std::move(*device));
  }
  return {};
}

void NetworkManagerSource::Unregister() {
  // Done without the mutex, which OnStateChanged takes: if Reset waits for a running callback,
  // holding it here would deadlock.
  subscription_.Reset();
  const std::lock_guard lock(mutex_);
  sources_ = kWlanSourceNone;
  handler_ = nullptr;
}

void NetworkManagerSource::OnStateChanged(const platform::dbus::Signal& signal) {
  // The arguments are the new state, the old state and the reason. The old state goes unused,
  // because the remembered device decides what has changed.
  if (signal.arguments.size() < 3) return;
  const auto new_state = signal.arguments[0].AsUint32();
  const auto reason = signal.arguments[2].AsUint32();
  if (!new_state || !reason) return;

  bool known = false;
  Device device;
  {
    const std::lock_guard lock(mutex_);
    const auto found = devices_.find(signal.path);
    known = found != devices_.end();
    // The work below is done on a copy, so that the lock is not held during bus calls; the copy is
    // stored back at the end.
    if (known) device = found->second;
  }
  if (!known) {
    // A device added since: learn what it is (its state is the new one).
    auto read = ReadDevice(signal.path);
    if (!read) return;
    // Only the kind is taken over. The device may already read as activated, and copying that
    // would make this very signal look like no change and lose its notification.
    device.wifi = read->wifi;
  }
  // Other devices are remembered too, so that their later signals need no bus call.
  if (!device.wifi) {
    const std::lock_guard lock(mutex_);
    devices_.try_emplace(signal.path, device);
    return;
  }

  std::optional<WlanNotification> notification;
  const auto bytes = [](const std::string& ssid) {
    return std::span(reinterpret_cast<const std::uint8_t*>(ssid.data()), ssid.size());
  };
  // A repeated activated signal finds `activated` set and gives no second notification.
  if (*new_state == kStateActivated && !device.activated) {
    // A network whose access point cannot be read counts as secured.
    device.network = ReadNetwork(signal.path).value_or(Network{{}, {kApFlagPrivacy, 0, 0}});
    device.activated = true;
    notification =
        ConnectionNotification(kWlanConnectionComplete, 0, bytes(device.network.ssid), device.network.security);
  } else if (*new_state == kStateFailed && !device.activated) {
    // Used for this notification only and not stored, since device.network belongs to a connection
    // that was activated.
    const Network attempted = ReadNetwork(signal.path).value_or(Network{{}, {kApFlagPrivacy, 0, 0}});
    // Success is told with reason 0 above, so a failure with reason 0 is passed on as 1; other
    // reasons go through unchanged.
    notification = ConnectionNotification(kWlanConnectionComplete, *reason != 0 ? *reason : kReasonNone,
                                          bytes(attempted.ssid), attempted.security);
  } else if (*new_state != kStateActivated && device.activated) {
    // Failing after activation ends here as well: 100 followed by 120 gives "disconnected", while
    // 120 without a 100 before it gives a failed completion. The network is the one stored at
    // activation, as the access point may be gone by now.
    device.activated = false;
    notification =
        ConnectionNotification(kWlanDisconnected, *reason, bytes(device.network.ssid), device.network.security);
  }

  Handler handler;
  {
    const std::lock_guard lock(mutex_);
    devices_[signal.path] = device;
    // The handler is copied under the lock and called after it: a handler that calls Register or
    // Unregister would otherwise deadlock on mutex_. After Unregister the mask and handler are
    // empty, so a late signal is told to nobody.
    if (notification && (sources_ & notification->source) != 0) handler = handler_;
  }
  if (handler) handler(*notification);
}

std::optional<NetworkManagerSource::Device> NetworkManagerSource::ReadDevice(const std::string& path) {
  const auto type = ReadNumber(path, kDeviceInterface, "DeviceType");
  if (!type) return std::nullopt;
  Device device;
  device.wifi = *type == kDeviceTypeWifi;
  // A device of another kind is returned with `wifi` false, not as nullopt, so that callers can
  // remember it and skip it.
  if (!device.wifi) return device;
  const auto state = ReadNumber(path, kDeviceInterface, "State");
  if (state && *state == kStateActivated) {
    // Marked activated only together with its network, which a later "disconnected" has to name.
    if (auto network = ReadNetwork(path)) {
      device.activated = true;
      device.network = std::move(*network);
    }
  }
  return device;
}

std::optional<NetworkManagerSource::Network> NetworkManagerSource::ReadNetwork(const std::string& device_path) {
  auto access_point = ReadObjectPath(device_path, kWirelessInterface, "ActiveAccessPoint");
  if (!IsObject(access_point)) {
    // The active connection names the access point it was made on, too.
    const auto active = ReadObjectPath(device_path, kDeviceInterface, "ActiveConnection");
    if (!IsObject(active)) return std::nullopt;
    access_point = ReadObjectPath(*active, kActiveInterface, "SpecificObject");
    if (!IsObject(access_point)) return std::nullopt;
  }
  Value ssid;
  if (bus_->GetProperty(kService, *access_point, kAccessPointInterface, "Ssid", ssid)) return std::nullopt;
  const auto* ssid_bytes = ssid.AsBytes();
  const auto flags = ReadNumber(*access_point, kAccessPointInterface, "Flags");
  const auto wpa_flags = ReadNumber(*access_point, kAccessPointInterface, "WpaFlags");
  const auto rsn_flags = ReadNumber(*access_point, kAccessPointInterface, "RsnFlags");
  // All or nothing: one unreadable property voids the network, and OnStateChanged then falls back
  // to an empty SSID that counts as secured.
  if (ssid_bytes == nullptr || !flags || !wpa_flags || !rsn_flags) return std::nullopt;
  // An SSID is raw bytes and may contain a NUL, so it is copied by range and not as a C string.
  return Network{std::string(ssid_bytes->begin(), ssid_bytes->end()), {*flags, *wpa_flags, *rsn_flags}};
}

std::optional<std::uint32_t> NetworkManagerSource::ReadNumber(const std::string& path, const std::string& interface,
                                                              const std::string& name) {
  Value value;
  if (bus_->GetProperty(kService, path, interface, name, value)) return std::nullopt;
  // Only a D-Bus uint32 ('u') counts; a property of another type is treated like one that cannot
  // be read.
  return value.type == 'u' ? value.AsUint32() : std::nullopt;
}

std::optional<std::string> NetworkManagerSource::ReadObjectPath(const std::string& path, const std::string& interface,
                                                                const std::string& name) {
  Value value;
  // The type is tested before AsText, whose pointer is dereferenced without a check of its own.
  if (bus_->GetProperty(kService, path, interface, name, value) || value.type != 'o') return std::nullopt;
  return *value.AsText();
}

}  // namespace platform::net

#pragma once

#include "platform/dbus/bus.h"
#include "platform/os/unique_fd.h"

#include <systemd/sd-bus.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

// The connection's shared state; internal to platform/dbus.
namespace platform::dbus {

inline std::error_code FromResult(int result) {
  return result < 0 ? std::error_code(-result, std::system_category()) : std::error_code();
}

struct MessageUnref {
  void operator()(sd_bus_message* message) const noexcept { sd_bus_message_unref(message); }
};
using MessagePtr = std::unique_ptr<sd_bus_message, MessageUnref>;

struct Subscription::Entry : std::enable_shared_from_this<Subscription::Entry> {
  Entry(SignalHandler signal_handler, Bus::State* owner) : handler(std::move(signal_handler)), state(owner) {}

  const SignalHandler handler;
  Bus::State* const state;      // outlives the entry's slot
  sd_bus_slot* slot = nullptr;  // guarded by State::mutex
  std::atomic<bool> active{true};
  std::mutex call_mutex;  // held while the handler runs
};

struct Bus::State {
  // Work for the connection's thread, run in order outside the mutex.
  using Pending = std::function<void()>;

  ~State() {
    if (bus != nullptr) sd_bus_flush_close_unref(bus);
  }

  void Wake() const {
    const std::uint64_t one = 1;
    static_cast<void>(::write(wake.get(), &one, sizeof one));
  }

  std::mutex mutex;
  sd_bus* bus = nullptr;          // guarded by mutex (sd-bus is not thread-safe)
  std::vector<Pending> queue;     // guarded by mutex
  std::thread::id signal_thread;  // guarded by mutex
  platform::os::UniqueFd wake;
  std::atomic<bool> stop{false};
  std::thread thread;  // joined or detached by ~Bus
};

}  // namespace platform::dbus

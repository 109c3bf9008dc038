#pragma once

#include "platform/dbus/value.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

namespace platform::dbus {

struct MethodCall {
  std::string destination;
  std::string path;
  std::string interface;
  std::string member;
  std::vector<Argument> arguments{};
};

// Which signals a subscription receives. An empty path matches every path.
// The sender is a bus name: the bus delivers only what its owner sent.
struct SignalMatch {
  std::string sender;
  std::string path;
  std::string interface;
  std::string member;
};

struct Signal {
  std::string sender;  // the unique name of the connection that sent it
  std::string path;
  std::string interface;
  std::string member;
  std::vector<Value> arguments;
};

using SignalHandler = std::function<void(const Signal& signal)>;

class Subscription;

// A connection to a message bus. Method calls may come from any thread; the
// signals of every subscription are handed out in the order they arrived on
// a thread of the connection's own, which may itself make calls. Failures are
// negative sd-bus results as system error codes (errno values).
class Bus {
 public:
  // The system bus (DBUS_SYSTEM_BUS_ADDRESS when set).
  static std::error_code OpenSystem(std::unique_ptr<Bus>& out);
  // The bus at a D-Bus address such as "unix:path=/run/x/bus".
  static std::error_code Open(const std::string& address, std::unique_ptr<Bus>& out);

  Bus(const Bus&) = delete;
  Bus& operator=(const Bus&) = delete;
  // Stops the signal thread (waiting for it unless called on it) and closes
  // the connection; no handler runs after it returned.
  ~Bus();

  // Calls a method and waits for its reply's values. A zero time-out takes the
  // library's default (25 s).
  std::error_code Call(const MethodCall& call, std::vector<Value>& reply,
                       std::chrono::milliseconds timeout = std::chrono::milliseconds(0));
  // org.freedesktop.DBus.Properties.Get
  std::error_code GetProperty(const std::string& destination, const std::string& path, const std::string& interface,
                              const std::string& name, Value& out);
  // Whether a bus name has an owner now.
  std::error_code NameHasOwner(const std::string& name, bool& owned);

  std::error_code Subscribe(const SignalMatch& match, SignalHandler handler, Subscription& out);

  struct State;

 private:
  explicit Bus(std::shared_ptr<State> state);
  static std::error_code Start(std::shared_ptr<State> state, std::unique_ptr<Bus>& out);

  std::shared_ptr<State> state_;
};

// Keeps a signal subscription; ending it removes the match. Once Reset or the
// destructor returned the handler is not called again (except on the signal
// thread itself, where a handler may end its own subscription).
class Subscription {
 public:
  Subscription() = default;
  Subscription(Subscription&& other) noexcept = default;
  Subscription& operator=(Subscription&& other) noexcept;
  Subscription(const Subscription&) = delete;
  Subscription& operator=(const Subscription&) = delete;
  ~Subscription();

  void Reset();

  struct Entry;

 private:
  friend class Bus;
  std::shared_ptr<Bus::State> state_;
  std::shared_ptr<Entry> entry_;
};

}  // namespace platform::dbus

#pragma once

#include "platform/dbus/value.h"

#include <chrono>
#include <cstddef>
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

// The answer to a call of an exported method: its values, or an error with
// its D-Bus name ("org.freedesktop.DBus.Error.InvalidArgs") and a message.
struct MethodReply {
  std::vector<OutValue> values;
  std::string error_name;  // empty: success
  std::string error_message;

  static MethodReply Error(std::string name, std::string message) {
    return MethodReply{{}, std::move(name), std::move(message)};
  }
};

struct MethodCallInfo {
  std::string sender;  // the caller's unique name
  std::string member;
  std::vector<Value> arguments;
};

// An object this connection serves: one interface at one path. Handlers run
// on the connection's own thread while it holds the connection: they must not
// call this bus (they post to another thread instead) and must answer at once.
// A call whose arguments hold more than kMaxArgumentValues values (each member
// of a container counts, a byte array as one) gets kLimitsExceeded before they
// are read whole: no caller makes its handler's thread copy a huge message.
inline constexpr std::size_t kMaxArgumentValues = 4096;
inline constexpr char kLimitsExceeded[] = "org.freedesktop.DBus.Error.LimitsExceeded";
struct ExportedMethod {
  std::string name;
  std::string in_signature;
  std::string out_signature;
  std::function<MethodReply(const MethodCallInfo& call)> handler;
};
struct ExportedProperty {
  std::string name;
  std::string signature;
  std::function<OutValue()> getter;  // must give a value of the signature
};
struct ExportedSignal {
  std::string name;
  std::string signature;
};
struct ExportedInterface {
  std::string path;
  std::string name;
  std::vector<ExportedMethod> methods;
  std::vector<ExportedProperty> properties;
  std::vector<ExportedSignal> signals;
};

// The outcome of an asynchronous call: an error or the reply's values.
using CallHandler = std::function<void(std::error_code error, const std::vector<Value>& reply)>;

class Subscription;
class ExportedObject;

// A connection to a message bus. Method calls may come from any thread; the
// signals of every subscription are handed out in the order they arrived on
// a thread of the connection's own, which may itself make calls. Failures are
// negative sd-bus results as system error codes (errno values).
class Bus {
 public:
  // The system bus (DBUS_SYSTEM_BUS_ADDRESS when set).
  static std::error_code OpenSystem(std::unique_ptr<Bus>& out);
  // The user's session bus (DBUS_SESSION_BUS_ADDRESS, else the user's
  // runtime folder's "bus").
  static std::error_code OpenUser(std::unique_ptr<Bus>& out);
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

  // Calls a method without waiting: the handler runs later on the
  // connection's thread (outside the connection, so it may call the bus).
  // Not at all when the connection closes first.
  std::error_code CallAsync(const MethodCall& call, CallHandler handler);

  // This connection's unique name (":1.42").
  std::string UniqueName();
  // Asks the bus for a well-known name, without queueing or replacing an
  // owner: EEXIST when another connection has it.
  std::error_code RequestName(const std::string& name);
  std::error_code ReleaseName(const std::string& name);

  // Serves an interface at a path until the object is reset.
  std::error_code Export(ExportedInterface interface, ExportedObject& out);
  // A signal from one of this connection's paths to every listener.
  std::error_code EmitSignal(const std::string& path, const std::string& interface, const std::string& member,
                             const std::vector<OutValue>& arguments);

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

// Keeps an exported interface; once Reset or the destructor returned no
// handler of it runs. Not to be reset from its own handlers.
class ExportedObject {
 public:
  ExportedObject() = default;
  ExportedObject(ExportedObject&& other) noexcept = default;
  ExportedObject& operator=(ExportedObject&& other) noexcept;
  ExportedObject(const ExportedObject&) = delete;
  ExportedObject& operator=(const ExportedObject&) = delete;
  ~ExportedObject();

  void Reset();

  struct Entry;

 private:
  friend class Bus;
  std::shared_ptr<Bus::State> state_;
  std::shared_ptr<Entry> entry_;
};

}  // namespace platform::dbus

#include "platform/dbus/bus.h"

#include "platform/dbus/message.h"
#include "platform/os/thread.h"
#include "platform/os/unique_fd.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <systemd/sd-bus.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <limits>
#include <mutex>
#include <thread>
#include <utility>

namespace platform::dbus {
namespace {

std::error_code FromResult(int result) {
  return result < 0 ? std::error_code(-result, std::system_category()) : std::error_code();
}

struct MessageUnref {
  void operator()(sd_bus_message* message) const noexcept { sd_bus_message_unref(message); }
};
using MessagePtr = std::unique_ptr<sd_bus_message, MessageUnref>;

// Milliseconds from now until sd-bus's absolute CLOCK_MONOTONIC deadline; -1: none.
int PollTimeout(std::uint64_t deadline_usec) {
  if (deadline_usec == std::numeric_limits<std::uint64_t>::max()) return -1;
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  const auto now_usec =
      static_cast<std::uint64_t>(now.tv_sec) * 1000000U + static_cast<std::uint64_t>(now.tv_nsec) / 1000U;
  if (deadline_usec <= now_usec) return 0;
  const std::uint64_t ms = (deadline_usec - now_usec + 999U) / 1000U;
  return ms > 60000U ? 60000 : static_cast<int>(ms);
}

}  // namespace

struct Subscription::Entry : std::enable_shared_from_this<Subscription::Entry> {
  Entry(SignalHandler signal_handler, Bus::State* owner) : handler(std::move(signal_handler)), state(owner) {}

  const SignalHandler handler;
  Bus::State* const state;      // outlives the entry's slot
  sd_bus_slot* slot = nullptr;  // guarded by State::mutex
  std::atomic<bool> active{true};
  std::mutex call_mutex;  // held while the handler runs
};

struct Bus::State {
  using Pending = std::pair<std::shared_ptr<Subscription::Entry>, Signal>;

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

namespace {

int OnSignal(sd_bus_message* message, void* data, sd_bus_error*) {
  auto* entry = static_cast<Subscription::Entry*>(data);
  Signal signal;
  const auto text = [](const char* value) { return value != nullptr ? std::string(value) : std::string(); };
  signal.sender = text(sd_bus_message_get_sender(message));
  signal.path = text(sd_bus_message_get_path(message));
  signal.interface = text(sd_bus_message_get_interface(message));
  signal.member = text(sd_bus_message_get_member(message));
  // A signal whose body cannot be read is dropped.
  if (detail::ReadAll(message, signal.arguments) < 0) return 0;
  entry->state->queue.emplace_back(entry->shared_from_this(), std::move(signal));
  return 0;
}

void Deliver(std::vector<Bus::State::Pending>& pending) {
  for (auto& [entry, signal] : pending) {
    const std::lock_guard lock(entry->call_mutex);
    if (entry->active.load()) entry->handler(signal);
  }
  pending.clear();
}

void RunSignalThread(const std::shared_ptr<Bus::State>& state) {
  std::vector<Bus::State::Pending> pending;
  while (!state->stop.load()) {
    pollfd fds[2] = {};
    std::uint64_t deadline = std::numeric_limits<std::uint64_t>::max();
    {
      const std::lock_guard lock(state->mutex);
      int processed = 0;
      while ((processed = sd_bus_process(state->bus, nullptr)) > 0) {
      }
      // A connection that broke delivers nothing more.
      if (processed < 0) return;
      pending.swap(state->queue);
      fds[0] = {sd_bus_get_fd(state->bus), static_cast<short>(sd_bus_get_events(state->bus)), 0};
      sd_bus_get_timeout(state->bus, &deadline);
    }
    if (!pending.empty()) {
      Deliver(pending);
      continue;  // a handler's calls may have read further messages
    }
    fds[1] = {state->wake.get(), POLLIN, 0};
    if (::poll(fds, 2, PollTimeout(deadline)) < 0 && errno != EINTR) return;
    if ((fds[1].revents & POLLIN) != 0) {
      std::uint64_t count = 0;
      static_cast<void>(::read(state->wake.get(), &count, sizeof count));
    }
  }
}

}  // namespace

Bus::Bus(std::shared_ptr<State> state) : state_(std::move(state)) {}

std::error_code Bus::Start(std::shared_ptr<State> state, std::unique_ptr<Bus>& out) {
  state->wake = platform::os::UniqueFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!state->wake) return {errno, std::system_category()};
  const std::lock_guard lock(state->mutex);
  try {
    state->thread = platform::os::StartStdThread([state] { RunSignalThread(state); });
  } catch (const std::system_error& error) {
    return error.code();
  }
  state->signal_thread = state->thread.get_id();
  out.reset(new Bus(std::move(state)));
  return {};
}

std::error_code Bus::OpenSystem(std::unique_ptr<Bus>& out) {
  auto state = std::make_shared<State>();
  if (const int opened = sd_bus_open_system(&state->bus); opened < 0) {
    state->bus = nullptr;
    return FromResult(opened);
  }
  return Start(std::move(state), out);
}

std::error_code Bus::Open(const std::string& address, std::unique_ptr<Bus>& out) {
  auto state = std::make_shared<State>();
  int result = sd_bus_new(&state->bus);
  if (result < 0) {
    state->bus = nullptr;
    return FromResult(result);
  }
  if ((result = sd_bus_set_address(state->bus, address.c_str())) < 0) return FromResult(result);
  if ((result = sd_bus_set_bus_client(state->bus, 1)) < 0) return FromResult(result);
  if ((result = sd_bus_start(state->bus)) < 0) return FromResult(result);
  return Start(std::move(state), out);
}

Bus::~Bus() {
  state_->stop.store(true);
  state_->Wake();
  if (!state_->thread.joinable()) return;
  if (state_->thread.get_id() == std::this_thread::get_id()) {
    // A handler let the last owner go: the thread ends on its own and keeps
    // the state it uses.
    state_->thread.detach();
  } else {
    state_->thread.join();
  }
}

std::error_code Bus::Call(const MethodCall& call, std::vector<Value>& reply, std::chrono::milliseconds timeout) {
  reply.clear();
  std::error_code error;
  {
    const std::lock_guard lock(state_->mutex);
    sd_bus_message* raw = nullptr;
    int result = sd_bus_message_new_method_call(state_->bus, &raw, call.destination.c_str(), call.path.c_str(),
                                                call.interface.c_str(), call.member.c_str());
    if (result < 0) return FromResult(result);
    const MessagePtr message(raw);
    for (const auto& argument : call.arguments) {
      if ((result = detail::AppendArgument(message.get(), argument)) < 0) return FromResult(result);
    }
    sd_bus_error call_error{};  // SD_BUS_ERROR_NULL, which is C only
    sd_bus_message* raw_reply = nullptr;
    const auto usec = static_cast<std::uint64_t>(timeout.count()) * 1000U;
    result = sd_bus_call(state_->bus, message.get(), usec, &call_error, &raw_reply);
    sd_bus_error_free(&call_error);
    const MessagePtr answer(raw_reply);
    error = result < 0 ? FromResult(result) : FromResult(detail::ReadAll(answer.get(), reply));
  }
  // The call may have read signals off the connection: let the thread look.
  state_->Wake();
  return error;
}

std::error_code Bus::GetProperty(const std::string& destination, const std::string& path, const std::string& interface,
                                 const std::string& name, Value& out) {
  std::vector<Value> reply;
  const MethodCall call{destination, path, "org.freedesktop.DBus.Properties", "Get", {interface, name}};
  if (const auto error = Call(call, reply)) return error;
  if (reply.size() != 1) return std::make_error_code(std::errc::bad_message);
  out = std::move(reply.front());
  return {};
}

std::error_code Bus::NameHasOwner(const std::string& name, bool& owned) {
  std::vector<Value> reply;
  const MethodCall call{
      "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner", {name}};
  if (const auto error = Call(call, reply)) return error;
  const bool* flag = reply.size() == 1 ? std::get_if<bool>(&reply.front().data) : nullptr;
  if (flag == nullptr) return std::make_error_code(std::errc::bad_message);
  owned = *flag;
  return {};
}

std::error_code Bus::Subscribe(const SignalMatch& match, SignalHandler handler, Subscription& out) {
  out.Reset();
  auto entry = std::make_shared<Subscription::Entry>(std::move(handler), state_.get());
  const auto optional = [](const std::string& text) { return text.empty() ? nullptr : text.c_str(); };
  {
    const std::lock_guard lock(state_->mutex);
    const int result = sd_bus_match_signal(state_->bus, &entry->slot, optional(match.sender), optional(match.path),
                                           optional(match.interface), optional(match.member), &OnSignal, entry.get());
    if (result < 0) return FromResult(result);
  }
  state_->Wake();
  out.state_ = state_;
  out.entry_ = std::move(entry);
  return {};
}

Subscription& Subscription::operator=(Subscription&& other) noexcept {
  if (this != &other) {
    Reset();
    state_ = std::move(other.state_);
    entry_ = std::move(other.entry_);
  }
  return *this;
}

Subscription::~Subscription() { Reset(); }

void Subscription::Reset() {
  if (!entry_) return;
  bool on_signal_thread = false;
  {
    const std::lock_guard lock(state_->mutex);
    entry_->slot = sd_bus_slot_unref(entry_->slot);
    on_signal_thread = state_->signal_thread == std::this_thread::get_id();
  }
  entry_->active.store(false);
  // Waits out a handler running on the signal thread right now.
  if (!on_signal_thread) {
    const std::lock_guard lock(entry_->call_mutex);
  }
  entry_.reset();
  state_.reset();
}

}  // namespace platform::dbus

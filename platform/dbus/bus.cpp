#include "platform/dbus/bus.h"

#include "platform/dbus/bus_state.h"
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
  entry->state->queue.emplace_back([entry = entry->shared_from_this(), signal = std::move(signal)] {
    const std::lock_guard lock(entry->call_mutex);
    if (entry->active.load()) entry->handler(signal);
  });
  return 0;
}

void Deliver(std::vector<Bus::State::Pending>& pending) {
  for (auto& work : pending) work();
  pending.clear();
}

// The call as a message with its arguments; a negative errno on failure.
int NewMethodCall(sd_bus* bus, const MethodCall& call, MessagePtr& out) {
  sd_bus_message* raw = nullptr;
  int result = sd_bus_message_new_method_call(bus, &raw, call.destination.c_str(), call.path.c_str(),
                                              call.interface.c_str(), call.member.c_str());
  if (result < 0) return result;
  out.reset(raw);
  for (const auto& argument : call.arguments) {
    if ((result = detail::AppendArgument(out.get(), argument)) < 0) return result;
  }
  return 0;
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

std::error_code Bus::OpenUser(std::unique_ptr<Bus>& out) {
  auto state = std::make_shared<State>();
  if (const int opened = sd_bus_open_user(&state->bus); opened < 0) {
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
    MessagePtr message;
    int result = NewMethodCall(state_->bus, call, message);
    if (result < 0) return FromResult(result);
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

namespace {

struct AsyncCall {
  Bus::State* state;
  CallHandler handler;
};

int OnAsyncReply(sd_bus_message* reply, void* data, sd_bus_error*) {
  const auto* call = static_cast<const AsyncCall*>(data);
  std::error_code error;
  std::vector<Value> values;
  if (sd_bus_message_is_method_error(reply, nullptr) != 0) {
    const int code = sd_bus_message_get_errno(reply);
    error = std::error_code(code > 0 ? code : EIO, std::system_category());
  } else if (detail::ReadAll(reply, values) < 0) {
    error = std::make_error_code(std::errc::bad_message);
  }
  call->state->queue.emplace_back(
      [handler = call->handler, error, values = std::move(values)] { handler(error, values); });
  return 0;
}

void ForgetAsyncCall(void* data) { delete static_cast<AsyncCall*>(data); }

}  // namespace

std::error_code Bus::CallAsync(const MethodCall& call, CallHandler handler) {
  {
    const std::lock_guard lock(state_->mutex);
    MessagePtr message;
    int result = NewMethodCall(state_->bus, call, message);
    if (result < 0) return FromResult(result);
    auto pending = std::make_unique<AsyncCall>(AsyncCall{state_.get(), std::move(handler)});
    sd_bus_slot* slot = nullptr;
    result = sd_bus_call_async(state_->bus, &slot, message.get(), &OnAsyncReply, pending.get(), 0);
    if (result < 0) return FromResult(result);
    // The bus keeps the slot until the reply came or the connection closed.
    sd_bus_slot_set_destroy_callback(slot, &ForgetAsyncCall);
    pending.release();
    sd_bus_slot_set_floating(slot, 1);
    sd_bus_slot_unref(slot);
  }
  state_->Wake();
  return {};
}

std::string Bus::UniqueName() {
  const std::lock_guard lock(state_->mutex);
  const char* name = nullptr;
  if (sd_bus_get_unique_name(state_->bus, &name) < 0 || name == nullptr) return {};
  return name;
}

std::error_code Bus::RequestName(const std::string& name) {
  std::error_code error;
  {
    const std::lock_guard lock(state_->mutex);
    error = FromResult(sd_bus_request_name(state_->bus, name.c_str(), 0));
  }
  state_->Wake();
  return error;
}

std::error_code Bus::ReleaseName(const std::string& name) {
  std::error_code error;
  {
    const std::lock_guard lock(state_->mutex);
    error = FromResult(sd_bus_release_name(state_->bus, name.c_str()));
  }
  state_->Wake();
  return error;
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

/*
 * Gives code under test a login-session state that a test replaces as a whole with one call. One
 * mutex guards the fields, so the test may change them while other threads read. A single call
 * sees either the old state or the new one, but two calls in a row may see different states.
 */
#pragma once

#include "platform/os/login_sessions.h"

#include <mutex>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

namespace Veilpath::testing {

// Login sessions as a test sets them.
class FakeLoginSessions final : public platform::os::LoginSessions {
 public:
  bool HasConsoleSeat() override {
    const std::lock_guard lock(mutex_);
    return console_seat_;
  }
  std::optional<platform::os::LoginSession> ActiveConsoleSession() override {
    const std::lock_guard lock(mutex_);
    return console_;
  }
  std::error_code ListSessions(std::vector<platform::os::LoginSession>& out) override {
    const std::lock_guard lock(mutex_);
    // On this path the caller's vector keeps whatever it held, because the copy below is not
    // reached.
    if (fail_listing_) return std::make_error_code(std::errc::io_error);
    out = sessions_;
    return {};
  }

  void Set(bool console_seat, std::optional<platform::os::LoginSession> console,
           std::vector<platform::os::LoginSession> sessions, bool fail_listing = false) {
    const std::lock_guard lock(mutex_);
    console_seat_ = console_seat;
    console_ = std::move(console);
    sessions_ = std::move(sessions);
    fail_listing_ = fail_listing;
  }

 private:
  std::mutex mutex_;
  bool console_seat_ = true;
  std::optional<platform::os::LoginSession> console_;
  std::vector<platform::os::LoginSession> sessions_;
  bool fail_listing_ = false;
};

}  // namespace Veilpath::testing

/*
 * Reads logind's sessions through sd-login and turns them into LoginSession values. Strings and
 * arrays that the library allocates pass to owners that release them with free(). Both the active
 * console session and the list go through Describe, which drops a session without a numeric name
 * or a readable user. The questions about the calling process go to sd-login directly, while
 * HasLoginSession works on whichever LoginSessions it is given.
 */
#include "platform/os/login_sessions.h"

#include <systemd/sd-login.h>

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

namespace platform::os {
namespace {

constexpr char kConsoleSeat[] = "seat0";

struct FreeString {
  void operator()(char* text) const { std::free(text); }
};
using OwnedString = std::unique_ptr<char, FreeString>;

// A NULL-terminated array of strings that sd-login allocated.
class OwnedStringArray {
 public:
  OwnedStringArray() = default;
  // The destructor frees the array, so a copy would free it a second time.
  OwnedStringArray(const OwnedStringArray&) = delete;
  OwnedStringArray& operator=(const OwnedStringArray&) = delete;
  ~OwnedStringArray() {
    if (items_ == nullptr) return;
    // The strings are allocations of their own, reachable only through the array, so they go
    // first.
    for (char** item = items_; *item != nullptr; ++item) std::free(*item);
    std::free(static_cast<void*>(items_));
  }

  // For one call on an empty object: filling it again would overwrite the pointer and leak the
  // first array.
  char*** out() { return &items_; }
  char** begin() const { return items_; }
  // With no array, begin() and end() are both null and a range-for runs zero times.
  char** end() const {
    char** item = items_;
    while (item != nullptr && *item != nullptr) ++item;
    return item;
  }

 private:
  char** items_ = nullptr;
};

// The whole text must be a decimal number that fits 32 bits: "12" gives 12, while "c1", "12a",
// "4294967296" and "" give nothing.
std::optional<std::uint32_t> NumericId(std::string_view text) {
  std::uint32_t id = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), id);
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return id;
}

std::optional<LoginSession> Describe(const char* name) {
  const auto id = NumericId(name);
  uid_t uid = 0;
  // A session may end after it was listed; the query then fails and the session is left out.
  if (!id || ::sd_session_get_uid(name, &uid) < 0) return std::nullopt;
  // A negative result is an error, so a session whose state cannot be read counts as inactive.
  return LoginSession{*id, uid, ::sd_session_is_active(name) > 0};
}

class LogindSessions final : public LoginSessions {
 public:
  bool HasConsoleSeat() override {
    OwnedStringArray seats;
    if (::sd_get_seats(seats.out()) < 0) return false;
    for (const char* seat : seats) {
      if (std::strcmp(seat, kConsoleSeat) == 0) return true;
    }
    return false;
  }

  std::optional<LoginSession> ActiveConsoleSession() override {
    char* raw = nullptr;
    if (::sd_seat_get_active(kConsoleSeat, &raw, nullptr) < 0 || raw == nullptr) return std::nullopt;
    const OwnedString name(raw);
    return Describe(name.get());
  }

  std::error_code ListSessions(std::vector<LoginSession>& out) override {
    OwnedStringArray names;
    // sd-login returns negated errno values, so the sign is turned back for the error code. `out`
    // is left as it was.
    if (const int result = ::sd_get_sessions(names.out()); result < 0) return {-result, std::system_category()};
    std::vector<LoginSession> sessions;
    for (const char* name : names) {
      if (const auto session = Describe(name)) sessions.push_back(*session);
    }
    out = std::move(sessions);
    return {};
  }
};

}  // namespace

std::shared_ptr<LoginSessions> SystemLoginSessions() { return std::make_shared<LogindSessions>(); }

bool HasLoginSession(LoginSessions& sessions, uid_t uid) {
  std::vector<LoginSession> listed;
  // An error code tests true on failure: a list that cannot be read counts as no session.
  if (sessions.ListSessions(listed)) return false;
  for (const auto& session : listed) {
    if (session.uid == uid) return true;
  }
  return false;
}

std::uint32_t CallerSessionId() {
  constexpr std::uint32_t kNoSession = 1;
  char* session = nullptr;
  // Process id 0 stands for the calling process.
  if (sd_pid_get_session(0, &session) < 0 || session == nullptr) return kNoSession;
  const OwnedString owned(session);
  return NumericId(owned.get()).value_or(kNoSession);
}

bool IsCallerSessionRemote() {
  char* session = nullptr;
  if (sd_pid_get_session(0, &session) < 0 || session == nullptr) return false;
  const OwnedString owned(session);
  return sd_session_is_remote(owned.get()) > 0;
}

}  // namespace platform::os

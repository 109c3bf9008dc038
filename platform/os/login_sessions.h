#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <system_error>
#include <vector>

namespace platform::os {

// One login session of the machine's session manager.
struct LoginSession {
  std::uint32_t id = 0;  // the manager's session id (only numeric ids are listed)
  uid_t uid = 0;         // the user it belongs to
  bool active = false;   // in the foreground (of its seat, when it has one)

  bool operator==(const LoginSession&) const = default;
};

// The machine's login sessions: logind on this system, a fake in tests.
// Session ids that are not decimal numbers (logind names greeter and
// background sessions "c1", ...) cannot be told as a 32-bit id and are left out.
class LoginSessions {
 public:
  virtual ~LoginSessions() = default;

  // A machine with a local console seat is a workstation, one without a server.
  virtual bool HasConsoleSeat() = 0;
  // The session in the foreground of the console seat; none when nobody is there.
  virtual std::optional<LoginSession> ActiveConsoleSession() = 0;
  // Every session, in the manager's order.
  virtual std::error_code ListSessions(std::vector<LoginSession>& out) = 0;
};

// logind's sessions, read with sd-login from its state under /run/systemd.
std::shared_ptr<LoginSessions> SystemLoginSessions();

// True when the calling process runs in a remote login session (logind's
// "Remote" flag of its session); false when it has none.
bool IsCallerSessionRemote();

// The session id of the calling process: its logind session when that has a
// decimal id, else 1, the id the service notifies when no user session is
// known (a session named "c1" counts as none).
std::uint32_t CallerSessionId();

// True when `uid` has at least one session: a user who logged in, locally or
// remotely, rather than a service account.
bool HasLoginSession(LoginSessions& sessions, uid_t uid);

}  // namespace platform::os

/*
 * Compares the login session functions with what the running machine reports, so the outcome
 * follows the session the tests run in.
 */
#include "platform/os/login_sessions.h"

#include <gtest/gtest.h>

#include <pwd.h>
#include <systemd/sd-login.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace platform::os {
namespace {

TEST(LoginSessions, LogindSessionsBelongToKnownUsers) {
  if (!std::filesystem::exists("/run/systemd/sessions")) GTEST_SKIP() << "no logind on this machine";
  const auto sessions = SystemLoginSessions();
  std::vector<LoginSession> listed;
  ASSERT_FALSE(sessions->ListSessions(listed));
  for (const auto& session : listed) {
    EXPECT_NE(::getpwuid(session.uid), nullptr) << session.id;
    // Looks the user up through the same source that listed the session, so the two answers must
    // agree.
    EXPECT_TRUE(HasLoginSession(*sessions, session.uid));
  }
  if (const auto console = sessions->ActiveConsoleSession()) {
    EXPECT_TRUE(console->active);
  }
}

TEST(LoginSessions, CallerWithoutANumericSessionGetsSessionOne) {
  char* session = nullptr;
  // Process 0 means the caller. The returned string belongs to the caller, hence the copy into
  // name before the free.
  const int found = ::sd_pid_get_session(0, &session);
  const std::string name = found >= 0 && session != nullptr ? session : "";
  std::free(session);
  if (!name.empty() && name.find_first_not_of("0123456789") == std::string::npos) {
    EXPECT_EQ(std::to_string(CallerSessionId()), name);
  } else {
    // Covers both no session at all and a name with anything but digits, such as "c2".
    EXPECT_EQ(CallerSessionId(), 1u) << "session \"" << name << "\"";
  }
}

}  // namespace
}  // namespace platform::os

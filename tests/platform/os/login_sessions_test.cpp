#include "platform/os/login_sessions.h"

#include <gtest/gtest.h>

#include <pwd.h>

#include <filesystem>

namespace platform::os {
namespace {

TEST(LoginSessions, LogindSessionsBelongToKnownUsers) {
  if (!std::filesystem::exists("/run/systemd/sessions")) GTEST_SKIP() << "no logind on this machine";
  const auto sessions = SystemLoginSessions();
  std::vector<LoginSession> listed;
  ASSERT_FALSE(sessions->ListSessions(listed));
  for (const auto& session : listed) {
    EXPECT_NE(::getpwuid(session.uid), nullptr) << session.id;
    EXPECT_TRUE(HasLoginSession(*sessions, session.uid));
  }
  if (const auto console = sessions->ActiveConsoleSession()) {
    EXPECT_TRUE(console->active);
  }
}

}  // namespace
}  // namespace platform::os

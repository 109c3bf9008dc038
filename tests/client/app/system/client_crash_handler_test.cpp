#include "client/app/system/client_crash_handler.h"

#include "tests/fixtures/scoped_environment.h"

#include <gtest/gtest.h>

namespace Veilpath::testing {
namespace {

TEST(ClientCrashHandler, DumpsGoToTheUsersStateFolder) {
  {
    const ScopedEnvironmentVariable state("XDG_STATE_HOME", "/home/u/.state");
    EXPECT_EQ(ClientDumpsFolder(), "/home/u/.state/veilpath/dumps");
  }
  {
    const ScopedEnvironmentVariable state("XDG_STATE_HOME", "relative");
    const ScopedEnvironmentVariable home("HOME", "/home/u");
    EXPECT_EQ(ClientDumpsFolder(), "/home/u/.local/state/veilpath/dumps") << "a relative XDG folder counts as none";
  }
  const ScopedEnvironmentVariable state("XDG_STATE_HOME", std::nullopt);
  const ScopedEnvironmentVariable home("HOME", std::nullopt);
  EXPECT_EQ(ClientDumpsFolder(), "");
  EXPECT_FALSE(InstallClientCrashHandler(L"/var/lib/veilpath/")) << "no folder of the user's";
}

TEST(ClientCrashHandler, NothingWithoutADataFolder) { EXPECT_FALSE(InstallClientCrashHandler(L"")); }

}  // namespace
}  // namespace Veilpath::testing

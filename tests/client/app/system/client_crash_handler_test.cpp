/*
 * Checks that InstallClientCrashHandler returns false when neither XDG_STATE_HOME nor HOME is set,
 * even with a data folder given, and when the data folder is empty.
 */
#include "client/app/system/client_crash_handler.h"

#include "tests/fixtures/scoped_environment.h"

#include <gtest/gtest.h>

namespace Veilpath::testing {
namespace {

TEST(ClientCrashHandler, NothingWithoutAFolderOfTheUsers) {
  const ScopedEnvironmentVariable state("XDG_STATE_HOME", std::nullopt);
  const ScopedEnvironmentVariable home("HOME", std::nullopt);
  EXPECT_FALSE(InstallClientCrashHandler(L"/var/lib/veilpath/"));
}

TEST(ClientCrashHandler, NothingWithoutADataFolder) { EXPECT_FALSE(InstallClientCrashHandler(L"")); }

}  // namespace
}  // namespace Veilpath::testing

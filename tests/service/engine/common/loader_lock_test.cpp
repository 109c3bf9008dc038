/*
 * Drives LoaderLockBusy through a fake lock whose TryLock result the test picks, and counts the
 * unlocks to see that a lock taken for the probe is given back.
 */
#include "service/engine/common/loader_lock.h"

#include <gtest/gtest.h>

#include <memory>

namespace Veilpath::testing {
namespace {

struct FakeLoaderLock final : LoaderLock {
  TryResult result = TryResult::Acquired;
  int unlocks = 0;
  TryResult TryLock() override { return result; }
  void Unlock() override { ++unlocks; }
};

TEST(LoaderLock, ReportsWhoHoldsTheLock) {
  bool busy = true;
  EXPECT_EQ(LoaderLockBusy(&busy), kLoaderLockMissing);
  auto lock = std::make_shared<FakeLoaderLock>();
  InstallLoaderLock(lock);
  EXPECT_EQ(LoaderLockBusy(&busy), 0u);
  EXPECT_FALSE(busy);
  EXPECT_EQ(lock->unlocks, 1);
  lock->result = LoaderLock::TryResult::HeldByOther;
  EXPECT_EQ(LoaderLockBusy(&busy), 0u);
  EXPECT_TRUE(busy);
  // Still 1 from the first probe: a lock that another holder has was not acquired, so it must not
  // be released.
  EXPECT_EQ(lock->unlocks, 1);
  lock->result = LoaderLock::TryResult::Failed;
  EXPECT_EQ(LoaderLockBusy(&busy), kLoaderLockTryFailed);
  EXPECT_EQ(LoaderLockBusy(nullptr), kLoaderLockNoResult);
  InstallLoaderLock(nullptr);
}

}  // namespace
}  // namespace Veilpath::testing

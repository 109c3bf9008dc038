/*
 * Checks small system helpers mostly against the running test process: its own image path and id,
 * the name of a thread it starts, and the ready flag of the base library. The loader lock is a
 * fake whose answer the test sets.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <thread>

#include "kzr/base/base_library.h"
#include "platform/os/thread.h"
#include "service/engine/common/base_library_scope.h"
#include "kzr/exceptions/exceptions.h"
#include "service/engine/common/loader_lock.h"
#include "service/engine/common/process_helpers.h"
#include "service/engine/common/text_helpers.h"
#include "service/engine/common/thread_naming.h"

namespace Veilpath {
namespace {

// For a thread that is gone the file does not open, getline reads nothing and the result is empty.
std::string KernelThreadName(std::uint32_t thread_id) {
  std::ifstream comm("/proc/self/task/" + std::to_string(thread_id) + "/comm");
  std::string name;
  std::getline(comm, name);
  return name;
}

TEST(ProcessHelpers, FindsThisProgramAndItsImage) {
  const std::wstring module = GetModulePath();
  // This ties the test to its program name: a renamed test binary fails here.
  EXPECT_EQ(SplitPathAtLastSeparator(module), L"engine_common_tests");
  const auto self = static_cast<std::uint32_t>(::getpid());
  const std::vector<std::uint32_t> ids = EnumProcessIds();
  EXPECT_NE(std::find(ids.begin(), ids.end(), self), ids.end());
  EXPECT_EQ(GetProcessImagePath(self), module);
}

TEST(ProcessHelpers, MissingProcessCannotBeOpened) {
  try {
    (void)GetProcessImagePath(0x7FFFFFF0);
    ADD_FAILURE() << "no throw";
  } catch (const kzr::exceptions::error& failure) {
    EXPECT_STREQ(failure.what(), "Cannot open process.");
    EXPECT_EQ(failure.Win32Code(), 2);
  }
}

TEST(ThreadNaming, NamesOnlyForAnAttachedDebugger) {
  ASSERT_FALSE(DebuggerAttached()) << "run without a debugger";
  // A thread of its own takes the new name, so the main thread keeps its name.
  std::thread([] {
    const std::uint32_t self = platform::os::CurrentThreadId();
    const std::string before = KernelThreadName(self);
    NameThreadForDebugger(self, "KWSDirtyWorkThread");
    EXPECT_EQ(KernelThreadName(self), before);
    ASSERT_TRUE(SetKernelThreadName(kCurrentThread, "KWS\nDirtyWorkThread"));
    // The newline is dropped first, then the remaining 18 characters are cut to the 15 that Linux
    // keeps for a thread name.
    EXPECT_EQ(KernelThreadName(self), "KWSDirtyWorkThr");
  }).join();
}

struct FakeLoaderLock final : LoaderLock {
  // The answer of the next TryLock; the test changes it between calls.
  TryResult result = TryResult::Acquired;
  int unlocks = 0;
  TryResult TryLock() override { return result; }
  void Unlock() override { ++unlocks; }
};

TEST(LoaderLock, ReportsWhoHoldsTheLock) {
  bool busy = true;
  // This needs a process in which no lock is installed yet, so it comes before InstallLoaderLock.
  EXPECT_EQ(LoaderLockBusy(&busy), kLoaderLockMissing);
  auto lock = std::make_shared<FakeLoaderLock>();
  InstallLoaderLock(lock);
  EXPECT_EQ(LoaderLockBusy(&busy), 0u);
  EXPECT_FALSE(busy);
  // The query got the lock itself and had to give it back. When another thread holds it, there is
  // nothing to unlock and the count stays at 1.
  EXPECT_EQ(lock->unlocks, 1);
  lock->result = LoaderLock::TryResult::HeldByOther;
  EXPECT_EQ(LoaderLockBusy(&busy), 0u);
  EXPECT_TRUE(busy);
  EXPECT_EQ(lock->unlocks, 1);
  lock->result = LoaderLock::TryResult::Failed;
  EXPECT_EQ(LoaderLockBusy(&busy), kLoaderLockTryFailed);
  EXPECT_EQ(LoaderLockBusy(nullptr), kLoaderLockNoResult);
  // Takes the fake out again, so that later code in this process does not find it.
  InstallLoaderLock(nullptr);
}

TEST(BaseLibraryScope, KeepsTheLibraryReadyForItsLifetime) {
  {
    const BaseLibraryScope scope;
    EXPECT_TRUE(kzr::base::BaseLibraryReady());
  }
  EXPECT_FALSE(kzr::base::BaseLibraryReady());
}

}  // namespace
}  // namespace Veilpath

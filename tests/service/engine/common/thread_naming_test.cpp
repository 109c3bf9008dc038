/*
 * Checks that NameThreadForDebugger leaves the kernel's thread name alone when no debugger is
 * attached, and that SetKernelThreadName cleans and shortens the name it sets.
 */
#include "service/engine/common/thread_naming.h"

#include "platform/os/thread.h"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

namespace Veilpath::testing {
namespace {

std::string KernelThreadName(std::uint32_t thread_id) {
  std::ifstream comm("/proc/self/task/" + std::to_string(thread_id) + "/comm");
  std::string name;
  std::getline(comm, name);
  return name;
}

TEST(ThreadNaming, NamesOnlyForAnAttachedDebugger) {
  ASSERT_FALSE(DebuggerAttached()) << "run without a debugger";
  std::thread([] {
    const std::uint32_t self = platform::os::CurrentThreadId();
    const std::string before = KernelThreadName(self);
    NameThreadForDebugger(self, "KWSDirtyWorkThread");
    EXPECT_EQ(KernelThreadName(self), before);
    ASSERT_TRUE(SetKernelThreadName(kCurrentThread, "KWS\nDirtyWorkThread"));
    // Without its newline the name has 18 characters; the kernel keeps 15 and a terminating null.
    EXPECT_EQ(KernelThreadName(self), "KWSDirtyWorkThr");
  }).join();
}

}  // namespace
}  // namespace Veilpath::testing

#include "platform/os/last_error.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <thread>

namespace platform::os {
namespace {

TEST(LastError, IsKeptPerThread) {
  SetLastError(win32::kInvalidData);
  std::uint32_t seen_by_other = 1;
  std::thread other([&] {
    seen_by_other = GetLastError();
    SetLastError(win32::kAccessDenied);
  });
  other.join();
  EXPECT_EQ(seen_by_other, win32::kSuccess);
  EXPECT_EQ(GetLastError(), win32::kInvalidData);
}

TEST(LastError, MapsErrnoToWin32Numbers) {
  const struct {
    int error;
    std::uint32_t expected;
  } cases[] = {{0, 0}, {ENOENT, 2}, {EACCES, 5}, {EEXIST, 183}, {EINVAL, 87}, {ENAMETOOLONG, 122}, {EIO, 31}};
  for (const auto& c : cases) EXPECT_EQ(Win32FromErrno(c.error), c.expected) << c.error;
}

}  // namespace
}  // namespace platform::os

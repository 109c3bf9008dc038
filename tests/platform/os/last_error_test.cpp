/*
 * Checks that an error set in one thread neither shows in another nor is overwritten from there.
 */
#include "platform/os/last_error.h"

#include <gtest/gtest.h>

#include <thread>

namespace platform::os {
namespace {

TEST(LastError, IsKeptPerThread) {
  SetLastError(std::make_error_code(std::errc::file_too_large));
  // Starts as an error, so the check below passes only if the thread really stored an empty one.
  std::error_code seen_by_other = std::make_error_code(std::errc::io_error);
  std::thread other([&] {
    seen_by_other = LastError();
    SetLastError(std::make_error_code(std::errc::permission_denied));
  });
  other.join();
  EXPECT_FALSE(seen_by_other);
  EXPECT_EQ(LastError(), std::errc::file_too_large);
}

}  // namespace
}  // namespace platform::os

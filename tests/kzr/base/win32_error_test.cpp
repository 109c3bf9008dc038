/*
 * Checks how errno values and std::error_code objects of several categories become Win32 numbers,
 * and that the last error, set by either of two functions, reads back as such a number.
 */
#include "kzr/base/win32_error.h"

#include "platform/os/last_error.h"
#include "platform/registry/registry_error.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <future>

namespace kzr::win32 {
namespace {

TEST(Win32Error, MapsErrnoToWin32Numbers) {
  // The mapping can't be reversed: EACCES and ELOOP both give 5, EFBIG and EBADMSG both give 13.
  const struct {
    int error;
    std::uint32_t expected;
  } cases[] = {{0, 0},      {ENOENT, 2},   {ENOTDIR, 3},  {EACCES, 5},  {ELOOP, 5},          {EBADF, 6},
               {EFBIG, 13}, {EBADMSG, 13}, {EEXIST, 183}, {EINVAL, 87}, {ENAMETOOLONG, 122}, {EIO, 31}};
  for (const auto& c : cases) {
    EXPECT_EQ(FromErrno(c.error), c.expected) << c.error;
    EXPECT_EQ(FromError({c.error, std::system_category()}), c.expected) << c.error;
  }
}

TEST(Win32Error, KeepsWin32NumbersAndNamesTheStoresOwnErrors) {
  EXPECT_EQ(FromError({}), kSuccess);
  // A code already in Category() keeps its number, 1168 here, while the other categories are
  // translated.
  EXPECT_EQ(FromError({1168, Category()}), kNotFound);
  EXPECT_EQ(FromError(std::make_error_code(std::errc::invalid_argument)), kInvalidParameter);
  EXPECT_EQ(FromError(platform::registry::RegistryError::kWrongType), kInvalidData);
  EXPECT_EQ(FromError(platform::registry::RegistryError::kCorruptKey), kRegistryCorrupt);
  // A category with no mapping of its own ends as the general failure.
  EXPECT_EQ(FromError(std::make_error_code(std::future_errc::broken_promise)), kGenFailure);
}

TEST(Win32Error, TheLastErrorReadsAsAWin32Number) {
  SetLastError(kAccessDenied);
  EXPECT_EQ(GetLastError(), kAccessDenied);
  platform::os::SetLastError(std::make_error_code(std::errc::file_exists));
  EXPECT_EQ(GetLastError(), kAlreadyExists);
  // An empty code clears the error left by the step before.
  platform::os::SetLastError({});
  EXPECT_EQ(GetLastError(), kSuccess);
}

}  // namespace
}  // namespace kzr::win32

/*
 * Follows real descriptors through move, Reset and Release, asking the kernel whether each number
 * is still open.
 */
#include "platform/os/unique_fd.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <utility>

namespace platform::os {
namespace {

// F_GETFD changes nothing and fails on a closed number.
bool IsOpen(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

int OpenNull() { return ::open("/dev/null", O_RDONLY | O_CLOEXEC); }

TEST(UniqueFd, ClosesExactlyOnceWhateverWayOwnershipMoves) {
  const int first = OpenNull();
  {
    UniqueFd owner(first);
    UniqueFd moved(std::move(owner));
    EXPECT_FALSE(owner.valid());
    EXPECT_EQ(moved.get(), first);
    UniqueFd assigned;
    assigned = std::move(moved);
    EXPECT_TRUE(assigned);
    EXPECT_TRUE(IsOpen(first));
  }
  EXPECT_FALSE(IsOpen(first));

  const int second = OpenNull();
  const int third = OpenNull();
  UniqueFd owner(second);
  // Taking over third closes second, which would otherwise leak.
  owner.Reset(third);
  EXPECT_FALSE(IsOpen(second));
  const int released = owner.Release();
  // After Release the owner is empty, so this Reset must leave third open.
  owner.Reset();
  EXPECT_EQ(released, third);
  EXPECT_TRUE(IsOpen(third));
  ::close(third);
}

}  // namespace
}  // namespace platform::os

#include "platform/os/write_all.h"

#include "platform/os/unique_fd.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace platform::os {
namespace {

TEST(WriteAll, WritesEveryByteOrReportsTheErrno) {
  int ends[2];
  ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
  UniqueFd read_end(ends[0]);
  UniqueFd write_end(ends[1]);
  // Within one pipe buffer, so the write needs no reader running beside it.
  const std::string bytes(std::string("a\0b", 3) + std::string(4000, 'x'));
  EXPECT_FALSE(WriteAll(write_end.get(), bytes));
  write_end.Reset();
  std::string got(bytes.size() + 1, '\0');
  EXPECT_EQ(::read(read_end.get(), got.data(), got.size()), static_cast<ssize_t>(bytes.size()));
  got.resize(bytes.size());
  EXPECT_EQ(got, bytes);

  EXPECT_EQ(WriteAll(-1, "x"), std::errc::bad_file_descriptor);
  EXPECT_FALSE(WriteAll(-1, ""));  // nothing to write is no failure
}

}  // namespace
}  // namespace platform::os

/*
 * Checks the process helpers against the running test program itself: its path must end in the
 * program's name, its id must be in the process list, and both ways to its path must agree.
 */
#include "service/engine/common/process_helpers.h"

#include "kzr/exceptions/exceptions.h"
#include "service/engine/common/text_helpers.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>

namespace Veilpath::testing {
namespace {

TEST(ProcessHelpers, FindsThisProgramAndItsImage) {
  const std::wstring module = GetModulePath();
  // Ties the test to the name of the built program; renaming that target breaks this line.
  EXPECT_EQ(SplitPathAtLastSeparator(module), L"engine_common_tests");
  const auto self = static_cast<std::uint32_t>(::getpid());
  const std::vector<std::uint32_t> ids = EnumProcessIds();
  EXPECT_NE(std::find(ids.begin(), ids.end(), self), ids.end());
  EXPECT_EQ(GetProcessImagePath(self), module);
}

// Linux gives out no process id as high as 0x7FFFFFF0, so the lookup must fail with 2, the code
// for something not found.
TEST(ProcessHelpers, MissingProcessCannotBeOpened) {
  try {
    (void)GetProcessImagePath(0x7FFFFFF0);
    ADD_FAILURE() << "no throw";
  } catch (const kzr::exceptions::error& failure) {
    EXPECT_STREQ(failure.what(), "Cannot open process.");
    EXPECT_EQ(failure.Win32Code(), 2);
  }
}

}  // namespace
}  // namespace Veilpath::testing

/*
 * Checks that the base library is ready while a BaseLibraryScope lives and no longer ready once
 * its block ends.
 */
#include "service/engine/common/base_library_scope.h"

#include "kzr/base/base_library.h"

#include <gtest/gtest.h>

namespace Veilpath::testing {
namespace {

TEST(BaseLibraryScope, KeepsTheLibraryReadyForItsLifetime) {
  {
    const BaseLibraryScope scope;
    EXPECT_TRUE(kzr::base::BaseLibraryReady());
  }
  EXPECT_FALSE(kzr::base::BaseLibraryReady());
}

}  // namespace
}  // namespace Veilpath::testing

#include "client/app/system/network_change_watcher.h"

#include "platform/os/virtual_clock.h"
#include "platform/os/wait.h"

#include <gtest/gtest.h>

namespace Veilpath::testing {
namespace {

TEST(NetworkChangeWatcher, ASourceThatCannotOpenIsTriedAgainEverySecondUntilStopped) {
  platform::os::VirtualClock clock;
  ClientWords words;
  const auto stop = platform::os::Event::Create(platform::os::ResetMode::kManual, false);
  int opens = 0;
  const auto failing = [&](std::unique_ptr<platform::net::AddressChanges>&) {
    if (++opens == 3) stop->Set();
    return std::make_error_code(std::errc::too_many_files_open);
  };
  EXPECT_EQ(NetworkChangeWatcher(words, stop, clock, failing), 1u);
  EXPECT_EQ(opens, 3);
  // A second after each failure but the last, which found the stop event set.
  EXPECT_EQ(clock.TimedWaits(), std::vector<platform::os::Milliseconds>(2, platform::os::Milliseconds(1000)));
}

}  // namespace
}  // namespace Veilpath::testing

#include "platform/os/event_descriptor.h"

#include <gtest/gtest.h>

#include <poll.h>

#include <thread>

namespace platform::os {
namespace {

bool Readable(const EventDescriptor& descriptor, int timeout_ms) {
  pollfd entry{descriptor.get(), POLLIN, 0};
  return ::poll(&entry, 1, timeout_ms) == 1 && (entry.revents & POLLIN) != 0;
}

TEST(EventDescriptor, ReadableOnceTheEventIsSetAndAfterwards) {
  const auto stop = Event::Create(ResetMode::kManual, false);
  const EventDescriptor descriptor(stop);
  ASSERT_TRUE(descriptor.valid());
  EXPECT_FALSE(Readable(descriptor, 0));
  std::thread setter([&] { stop->Set(); });
  EXPECT_TRUE(Readable(descriptor, 5000));
  setter.join();
  EXPECT_TRUE(Readable(descriptor, 0));  // a poll loop that comes back sees it again

  // An event set before the descriptor is made counts too.
  const EventDescriptor late(stop);
  EXPECT_TRUE(Readable(late, 0));
}

}  // namespace
}  // namespace platform::os

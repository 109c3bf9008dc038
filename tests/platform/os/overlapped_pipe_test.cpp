/*
 * Checks reads that do not block on a pipe. A Read that finds nothing returns kTimeout and stays
 * pending; ReadEvent is set once bytes or the end arrive, and the next Read collects them.
 */
#include "platform/os/overlapped_pipe.h"

#include "platform/os/wait.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <string>

namespace platform::os {
namespace {

struct PipeEnds {
  std::unique_ptr<OverlappedPipe> read;
  UniqueFd write;
};

// The write end stays a plain descriptor, so a test can write to it or close it directly.
PipeEnds MakePipe() {
  int ends[2];
  EXPECT_EQ(::pipe2(ends, O_CLOEXEC), 0);
  return {OverlappedPipe::Create(Pipe(UniqueFd(ends[0]))), UniqueFd(ends[1])};
}

// Five seconds is only an upper bound against hanging; the wait returns as soon as the event is
// set.
bool ReadEventSet(OverlappedPipe& pipe) {
  return WaitOne(pipe.ReadEvent(), std::chrono::seconds(5), RealClock::Instance()).signalled();
}

TEST(OverlappedPipe, APendingReadIsSignalledWhenBytesOrTheEndArrive) {
  auto ends = MakePipe();
  ASSERT_NE(ends.read, nullptr);
  std::array<std::byte, 16> buffer{};
  EXPECT_EQ(ends.read->Read(buffer).status, ReadStatus::kTimeout) << "nothing there yet: pending";
  EXPECT_FALSE(WaitOne(ends.read->ReadEvent(), std::chrono::milliseconds(20), RealClock::Instance()).signalled());

  ASSERT_EQ(::write(ends.write.get(), "line\n", 5), 5);
  ASSERT_TRUE(ReadEventSet(*ends.read));
  const auto read = ends.read->Read(buffer);
  EXPECT_EQ(read.status, ReadStatus::kData);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer.data()), read.bytes), "line\n");

  // Bytes already there complete at once, without the event.
  ASSERT_EQ(::write(ends.write.get(), "now", 3), 3);
  EXPECT_EQ(ends.read->Read(buffer).bytes, 3u);

  EXPECT_EQ(ends.read->Read(buffer).status, ReadStatus::kTimeout);
  // Closing the only write end is what ends the stream, and it wakes the pending read through the
  // same event as data does.
  ends.write.Reset();
  ASSERT_TRUE(ReadEventSet(*ends.read));
  EXPECT_EQ(ends.read->Read(buffer).status, ReadStatus::kEndOfStream);
}

TEST(OverlappedPipe, GoesWhileAReadIsPending) {
  auto ends = MakePipe();
  std::array<std::byte, 16> buffer{};
  // Leaves a read pending with the write end still open, so neither data nor an end can release
  // the watcher.
  EXPECT_EQ(ends.read->Read(buffer).status, ReadStatus::kTimeout);
  // The watcher ends although nothing arrived: the destructor returns.
  ends.read.reset();
}

}  // namespace
}  // namespace platform::os

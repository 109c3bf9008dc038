/*
 * Runs the client against a scripted peer on the other end of a socket pair, so that replies can
 * be cut, spoiled or withheld at will. A test builds a frame, hands it to the peer's thread and
 * then makes one call, whose header sets off the answer. The checks cover the received bytes, the
 * error and whether the connection is still open. A malformed or broken-off reply and a cancel end
 * the connection, while a well-formed fault keeps it.
 */
#include "platform/rpc/client.h"

#include "platform/rpc/fault.h"
#include "tests/platform/rpc/rpc_fixture.h"

#include <gtest/gtest.h>

#include <sys/socket.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <span>
#include <thread>
#include <vector>

namespace platform::rpc {
namespace {

using Veilpath::testing::kTestInterface;
using FrameBytes = std::vector<std::uint8_t>;

constexpr CallLimits kReplyLimits{std::chrono::milliseconds(2000), 64};

// The header announces the size of the payload alone, so stray bytes lie beyond the end of the
// frame as the client reckons it.
FrameBytes ReplyFrame(ReplyKind kind, std::uint32_t code, const FrameBytes& payload, const FrameBytes& stray = {}) {
  const auto header = EncodeReplyHeader({kind, code, {}, static_cast<std::uint32_t>(payload.size())});
  FrameBytes frame(header.begin(), header.end());
  frame.insert(frame.end(), payload.begin(), payload.end());
  frame.insert(frame.end(), stray.begin(), stray.end());
  return frame;
}

// The frame without its last `count` bytes.
FrameBytes Cut(FrameBytes frame, std::size_t count) {
  // The count must not exceed the frame's size, or the subtraction wraps round. The header still
  // announces the full payload.
  frame.resize(frame.size() - count);
  return frame;
}

// The server's end of a socket pair: it takes one call and answers with
// `frame`, cut into writes of `step` bytes (0: one write).
class ScriptedPeer {
 public:
  ScriptedPeer() {
    int ends[2] = {-1, -1};
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    client_ = std::make_unique<ClientConnection>(platform::os::UniqueFd(ends[0]));
    peer_.Reset(ends[1]);
  }
  // The thread uses peer_, so it has to end before the members go. It waits for a call header
  // first, so a test that uses Answer must also make a call.
  ~ScriptedPeer() {
    if (answering_.joinable()) answering_.join();
  }

  // With `then_close` the peer ends the stream after the answer.
  void Answer(FrameBytes frame, std::size_t step, bool then_close = false) {
    // One answer per peer: assigning to a thread that is still joinable would end the program.
    answering_ = std::thread([this, frame = std::move(frame), step, then_close] {
      std::array<std::uint8_t, kCallHeaderSize> call{};
      // Only the fixed-size header is taken off the stream, which is enough because the tests here
      // send calls without payload.
      if (::recv(peer_.get(), call.data(), call.size(), MSG_WAITALL) != static_cast<ssize_t>(call.size())) return;
      const std::size_t piece = step == 0 ? frame.size() : step;
      for (std::size_t at = 0; at < frame.size(); at += piece) {
        const auto size = std::min(piece, frame.size() - at);
        // MSG_NOSIGNAL turns a client that has already closed its end into a failed send instead
        // of a SIGPIPE that would end the test program.
        if (::send(peer_.get(), frame.data() + at, size, MSG_NOSIGNAL) != static_cast<ssize_t>(size)) return;
        // Lets the client take each piece in a receive of its own.
        if (step != 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
      // Ends only the sending direction, so the client reads what was sent and then meets the end
      // of the stream.
      if (then_close) ::shutdown(peer_.get(), SHUT_WR);
    });
  }

  ClientConnection& client() { return *client_; }

 private:
  std::unique_ptr<ClientConnection> client_;
  platform::os::UniqueFd peer_;
  std::thread answering_;
};

// Small steps split the header as well as the payload, so the client has to gather both from
// several receives. Each step needs two peers, one for Call and one for CallInto, since a peer
// answers once.
TEST(RpcClientReply, ArrivesWholeHoweverItIsCutAndIntoTheCallersBuffers) {
  const FrameBytes payload = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  for (const std::size_t step : {std::size_t{0}, std::size_t{1}, std::size_t{7}, std::size_t{33}}) {
    {
      ScriptedPeer peer;
      peer.Answer(ReplyFrame(ReplyKind::kReturned, 5, payload), step);
      ReplyMessage reply;
      ASSERT_FALSE(peer.client().Call(kTestInterface, 2, {}, {}, kReplyLimits, reply)) << step;
      EXPECT_EQ(reply.code, 5u);
      EXPECT_EQ(reply.payload, payload) << step;
      EXPECT_EQ(reply.payload_size, payload.size());
    }
    ScriptedPeer peer;
    peer.Answer(ReplyFrame(ReplyKind::kReturned, 5, payload), step);
    std::array<std::uint8_t, 4> head{};
    // The marker bytes show where writing stopped: of the 10 payload bytes 4 go to head and 6 to
    // rest, which leaves the last two at 0xEE.
    FrameBytes rest(8, 0xEE);
    const std::span<std::uint8_t> into[] = {head, rest};
    ReplyMessage reply;
    ASSERT_FALSE(peer.client().CallInto(kTestInterface, 2, {}, {}, kReplyLimits, into, reply)) << step;
    EXPECT_TRUE(reply.payload.empty());
    EXPECT_EQ(reply.payload_size, payload.size());
    EXPECT_EQ(head, (std::array<std::uint8_t, 4>{1, 2, 3, 4})) << step;
    EXPECT_EQ(rest, (FrameBytes{5, 6, 7, 8, 9, 10, 0xEE, 0xEE})) << "the rest of the buffers stays as it was";
  }
}

TEST(RpcClientReply, ALongPayloadAfterTheFirstReceiveArrivesWhole) {
  FrameBytes payload(300 * 1024);
  // The pattern repeats only every 256 bytes, so a piece that lands a few bytes off its place
  // shows up in the comparison.
  for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<std::uint8_t>(i * 7);
  ScriptedPeer peer;
  peer.Answer(ReplyFrame(ReplyKind::kReturned, 0, payload), 0);
  ReplyMessage reply;
  // The bound equals the payload's size, which must still be accepted.
  ASSERT_FALSE(peer.client().Call(kTestInterface, 2, {}, {}, {std::chrono::milliseconds(2000), payload.size()}, reply));
  EXPECT_EQ(reply.payload, payload);
}

TEST(RpcClientReply, WhatIsNoWellFormedAnswerEndsTheConnection) {
  const struct {
    const char* name;
    FrameBytes frame;
    std::size_t max_reply;
    std::error_code expected;
    bool then_close = false;
  } cases[] = {
      {"bytes after the reply", ReplyFrame(ReplyKind::kReturned, 0, {1, 2}, {9}), 64,
       std::make_error_code(std::errc::bad_message)},
      {"bytes after a fault", ReplyFrame(ReplyKind::kFault, 5, {}, {9}), 64,
       std::make_error_code(std::errc::bad_message)},
      {"a payload above the bound", ReplyFrame(ReplyKind::kReturned, 0, FrameBytes(65)), 64,
       std::make_error_code(std::errc::message_size)},
      {"not a reply", FrameBytes(kReplyHeaderSize, 0x41), 64, std::make_error_code(std::errc::bad_message)},
      {"the stream ends in the payload", Cut(ReplyFrame(ReplyKind::kReturned, 0, FrameBytes(10)), 3), 64,
       std::make_error_code(std::errc::connection_reset), true},
  };
  // The bound is passed by a single byte, 65 against 64. In the last case the header announces 10
  // bytes but 7 arrive before the stream ends, so the peer has to close or the client would wait
  // for its time limit.
  for (const auto& test : cases) {
    // Lives outside the block so that it can be checked after the peer's thread has been joined.
    std::error_code error;
    {
      ScriptedPeer peer;
      peer.Answer(test.frame, 0, test.then_close);
      ReplyMessage reply;
      error = peer.client().Call(kTestInterface, 2, {}, {}, {std::chrono::milliseconds(2000), test.max_reply}, reply);
      EXPECT_FALSE(peer.client().IsOpen()) << test.name;
    }
    EXPECT_EQ(error, test.expected) << test.name;
  }
}

TEST(RpcClientReply, ACancelEndsACallInProgressAndEveryLaterOne) {
  int ends[2] = {-1, -1};
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
  ClientConnection client{platform::os::UniqueFd(ends[0])};
  // Stays open throughout, so the call cannot end because the other side went away.
  const platform::os::UniqueFd silent(ends[1]);
  std::error_code ended;
  std::thread caller([&] {
    ReplyMessage reply;
    // With a limit of an hour, only the cancel can end this call in reasonable time.
    ended = client.Call(kTestInterface, 2, {}, {}, {std::chrono::hours(1), 64}, reply);
  });
  // The call is out once its header arrived; its answer never comes.
  std::array<std::uint8_t, kCallHeaderSize> call{};
  ASSERT_EQ(::recv(silent.get(), call.data(), call.size(), MSG_WAITALL), static_cast<ssize_t>(call.size()));
  // Called from this thread while the other one waits inside Call, which the client has to allow.
  // The result in ended is read only after the join, so the two threads never touch it at once.
  client.Cancel();
  caller.join();
  EXPECT_TRUE(ended) << "it did not wait for its hour";
  EXPECT_FALSE(client.IsOpen());
  ReplyMessage reply;
  EXPECT_TRUE(client.Call(kTestInterface, 2, {}, {}, kReplyLimits, reply));
}

// A fault is a complete frame of its own, so the stream stands at the start of the next one and
// can go on being used.
TEST(RpcClientReply, AFaultKeepsTheConnection) {
  ScriptedPeer peer;
  peer.Answer(ReplyFrame(ReplyKind::kFault, static_cast<std::uint32_t>(Fault::kCallFailed), {}), 0);
  ReplyMessage reply;
  EXPECT_EQ(peer.client().Call(kTestInterface, 2, {}, {}, kReplyLimits, reply), Fault::kCallFailed);
  EXPECT_TRUE(peer.client().IsOpen());
}

}  // namespace
}  // namespace platform::rpc

// A body handed to the caller chunk by chunk: a download of any size costs
// no more memory than one chunk.
#include "platform/http/request.h"
#include "platform/http/winhttp_errors.h"
#include "tests/fixtures/loopback_server.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace platform::http {
namespace {

using Veilpath::testing::LoopbackServer;
using Veilpath::testing::ScriptedAnswer;

// What the sink saw during one exchange. The sink holds it by reference, so it must outlive the
// Perform call.
struct SinkRecord {
  std::string body;
  std::vector<BodyChunk> chunks;  // their bytes not kept
};

Request SinkRequest(std::uint16_t port, SinkRecord& record) {
  Request request;
  request.host = "127.0.0.1";
  request.port = port;
  request.path = "/file";
  request.body_sink = [&record](const BodyChunk& chunk) {
    // The bytes are copied out during the call, so the record does not depend on the chunk's
    // buffer afterwards.
    record.body.append(chunk.bytes);
    record.chunks.push_back({{}, chunk.received, chunk.total, chunk.status});
    // True asks for the next chunk; false ends the exchange with kBodyRefused.
    return true;
  };
  return request;
}

TEST(HttpBodySink, ChunksCarryTheCountSoFarTheAnnouncedTotalAndTheStatus) {
  const std::string body(100000, 'b');
  for (const bool chunked : {false, true}) {
    LoopbackServer server;
    server.Script("/file", ScriptedAnswer{.status = 404, .body = body, .chunked = chunked});
    SinkRecord record;
    const Result result = Perform(SinkRequest(server.Port(), record));
    ASSERT_TRUE(result.ok()) << result.error;
    EXPECT_EQ(result.status, 404U);
    EXPECT_TRUE(result.answer.empty()) << "the sink took the body";
    EXPECT_EQ(record.body, body);
    // A single chunk would mean that the body had been gathered whole before the sink saw it.
    ASSERT_GT(record.chunks.size(), 1U);
    std::uint64_t before = 0;
    for (const auto& chunk : record.chunks) {
      // Counting from 0 and strictly upwards, this also rules out a chunk that brings no new
      // bytes.
      EXPECT_GT(chunk.received, before);
      before = chunk.received;
      EXPECT_EQ(chunk.total, chunked ? 0U : body.size()) << "a chunked answer announces no length";
      EXPECT_EQ(chunk.status, 404U);
    }
    EXPECT_EQ(before, body.size());
  }
}

TEST(HttpBodySink, ASinkThatRefusesEndsTheExchange) {
  LoopbackServer server;
  server.Script("/file", ScriptedAnswer{.body = std::string(200000, 'r')});
  SinkRecord record;
  Request request = SinkRequest(server.Port(), record);
  // This replaces the recording sink: it accepts chunks while fewer than 20000 bytes have come and
  // refuses the first that reaches that count.
  request.body_sink = [&record](const BodyChunk& chunk) {
    record.chunks.push_back({});
    return chunk.received < 20000;
  };
  EXPECT_EQ(Perform(request).error, WinHttpError::kBodyRefused);
  // The refusing call is recorded too, so a small count shows that the rest of the 200000 bytes
  // was not pushed through the sink after the refusal.
  EXPECT_LT(record.chunks.size(), 10U);
}

TEST(HttpBodySink, TheSizeBoundHoldsForAnnouncedAndUnannouncedLengths) {
  const std::size_t bound = 64 * 1024;
  for (const bool chunked : {false, true}) {
    LoopbackServer server;
    server.Script("/file",
                  ScriptedAnswer{.kind = ScriptedAnswer::Kind::kFlood, .flood_bytes = 8 * bound, .chunked = chunked});
    SinkRecord record;
    Request request = SinkRequest(server.Port(), record);
    request.max_answer_bytes = bound;
    EXPECT_EQ(Perform(request).error, WinHttpError::kAnswerTooLarge) << chunked;
    // Without an announced length the excess shows only as bytes arrive, so the sink may already
    // hold part of the 524288 byte flood, but no more than the 65536 allowed.
    EXPECT_LE(record.body.size(), bound);
    // An announced length over the bound fails before any of it is taken.
    if (!chunked) {
      EXPECT_TRUE(record.body.empty());
    }
  }
}

}  // namespace
}  // namespace platform::http

// Reads through the download library from loopback HTTPS servers whose
// certificates a CA made at test time signed, and from peers that misbehave.
#include "kzr/commchannel/comm_channel.h"

#include "tests/fixtures/file_text.h"
#include "tests/fixtures/loopback_server.h"
#include "tests/fixtures/temp_folder.h"
#include "tests/fixtures/test_pki.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace CommChannel {
namespace {

using Veilpath::testing::CertificateFiles;
using Veilpath::testing::LoopbackServer;
using Veilpath::testing::ReadText;
using Veilpath::testing::ScriptedAnswer;
using Veilpath::testing::TempFolder;
using Veilpath::testing::TestPki;

// Holds the test CA and a temporary folder for each test, and wraps opening a channel and a
// complete read to a file.
class CommChannelTest : public ::testing::Test {
 protected:
  std::unique_ptr<Channel> Open(std::shared_ptr<platform::os::Event> cancel = nullptr) {
    std::unique_ptr<Channel> channel;
    // Starts non-zero so that the 0 expected below must have been written by the open call.
    std::uint32_t flags = 7;
    // The CA file is passed here, at opening, so it applies to the reads made through this
    // channel. A null `cancel` leaves the channel without a cancel event.
    EXPECT_EQ(kzrOpenCommChannel(L"https://", channel, flags, 0, {.ca_file = pki_.CaFile(), .cancel = cancel}), 0U);
    EXPECT_EQ(flags, 0U);
    return channel;
  }

  // The address carries no scheme, since that was given when the channel was opened: port 8443
  // yields "localhost:8443/file". The path is widened char by char, which is right for ASCII only.
  static std::wstring Address(const LoopbackServer& server, const char* path = "/file") {
    return L"localhost:" + std::to_wstring(server.Port()) + std::wstring(path, path + std::strlen(path));
  }

  // A stream read of the file at `path`; the status Close reports.
  std::uint32_t ReadToFile(const LoopbackServer& server, const std::filesystem::path& file, ReadLimits limits = {}) {
    auto channel = Open();
    OFileCommStream stream;
    EXPECT_EQ(stream.Open(file.wstring()), 0U);
    CommParams params(kModeStream);
    params.limits = limits;
    // The status is kept and not checked against 0, because callers also use this helper for reads
    // that must fail.
    const std::uint32_t read = kzrReadFromCommChannel(*channel, Address(server), &stream, params);
    // The stream is closed before returning, so that the caller can read the finished file back.
    stream.Close();
    std::uint32_t pending = 9;
    const std::uint32_t closed = kzrCloseCommChannel(channel, pending);
    EXPECT_EQ(read, closed) << "closing reports the read's status";
    EXPECT_EQ(pending, 0U);
    // Closing takes the pointer by reference and leaves it null.
    EXPECT_EQ(channel, nullptr);
    return closed;
  }

  TestPki pki_;
  TempFolder temp_;
};

TEST_F(CommChannelTest, OnlyHttpsOpensAChannel) {
  std::unique_ptr<Channel> channel;
  std::uint32_t flags = 0;
  EXPECT_EQ(kzrOpenCommChannel(L"http://", channel, flags, 0, {}), kUnrecognizedScheme);
  EXPECT_EQ(channel, nullptr);
  EXPECT_EQ(kzrOpenCommChannel(L"ftp://", channel, flags, 0, {}), kUnrecognizedScheme);
  std::uint32_t pending = 0;
  // The refused opens left the pointer null, and closing that is answered with an error number
  // instead of a crash.
  EXPECT_EQ(kzrCloseCommChannel(channel, pending), 6U) << "no channel to close";
}

TEST_F(CommChannelTest, TheBodyGoesToTheStreamOnlyFromAVerifiedPeerAnswering200) {
  // One server and the status its read must end with. Without a certificate the server speaks no
  // TLS.
  struct PeerRow {
    const char* what;
    std::optional<CertificateFiles> certificate;
    ScriptedAnswer answer;
    std::uint32_t status;
  };
  const std::string body(50000, 'c');
  // An HTTP answer other than 200 is reported as kHttpStatusBase plus its code, so a 404 differs
  // from the transport errors. The certificate failures and the peer without TLS share 12175.
  // Those rows offer the same body as the good one, so only the peer's identity can make them
  // fail.
  const std::vector<PeerRow> rows{
      {"the peer", pki_.Valid(), {.body = body}, 0},
      {"an error page", pki_.Valid(), {.status = 404, .body = "not here"}, kHttpStatusBase + 404},
      {"a redirect, not followed", pki_.Valid(), {.status = 302, .body = "moved"}, kHttpStatusBase + 302},
      {"another name's certificate", pki_.WrongName(), {.body = body}, 12175},
      {"an unknown issuer", pki_.UnknownIssuer(), {.body = body}, 12175},
      {"an expired certificate", pki_.Expired(), {.body = body}, 12175},
      {"no TLS at all", std::nullopt, {.body = body}, 12175},
      {"an answer cut midway", pki_.Valid(), {.body = body, .kind = ScriptedAnswer::Kind::kCutMidway}, 12030},
  };
  for (const auto& row : rows) {
    LoopbackServer server(row.certificate);
    server.Script("/file", row.answer);
    // Each row needs a name of its own, because the stream refuses to open a file that exists.
    const auto file = temp_.path() / (std::string("read-") + row.what);
    EXPECT_EQ(ReadToFile(server, file), row.status) << row.what;
    if (row.status == 0) {
      // The answer cut midway is left out of the empty-file check: part of its body may have been
      // written before the connection broke.
      EXPECT_EQ(ReadText(file), body);
    } else if (row.answer.kind != ScriptedAnswer::Kind::kCutMidway) {
      EXPECT_TRUE(ReadText(file).empty()) << row.what << ": nothing of a refused answer is written";
    }
  }
}

TEST_F(CommChannelTest, BoundsAndTheCancelEventEndARead) {
  LoopbackServer server(pki_.Valid());
  // The bound is inclusive: 5000 bytes fail against a limit of 4096 but pass against 5000.
  server.Script("/file", {.body = std::string(5000, 'x')});
  EXPECT_EQ(ReadToFile(server, temp_.path() / "over", {.max_bytes = 4096}), 900001U);
  EXPECT_EQ(ReadToFile(server, temp_.path() / "within", {.max_bytes = 5000}), 0U);
  // The pause of 5 seconds is far longer than the total of 300 ms allowed below, so the time limit
  // ends the read.
  server.Script("/file", {.body = "slow", .kind = ScriptedAnswer::Kind::kTrickle, .pause = std::chrono::seconds(5)});
  EXPECT_EQ(ReadToFile(server, temp_.path() / "trickled", {.total = std::chrono::milliseconds(300)}), 12002U);

  // The event is set from the start and, being manual-reset, stays set, so the read ends as
  // cancelled without a second thread.
  const auto cancel = platform::os::Event::Create(platform::os::ResetMode::kManual, true);
  auto channel = Open(cancel);
  OFileCommStream stream;
  ASSERT_EQ(stream.Open((temp_.path() / "cancelled").wstring()), 0U);
  EXPECT_EQ(kzrReadFromCommChannel(*channel, Address(server), &stream, CommParams(kModeStream)), 12017U);
  // The event is still set here, yet the result is kInvalidUrl: a malformed address is reported
  // ahead of the cancellation. The same holds for the two argument errors below, a missing stream
  // in stream mode and an unknown mode.
  EXPECT_EQ(kzrReadFromCommChannel(*channel, L"https://localhost/file", &stream, CommParams(kModeStream)), kInvalidUrl);
  EXPECT_EQ(kzrReadFromCommChannel(*channel, Address(server), nullptr, CommParams(kModeStream)), 87U);
  EXPECT_EQ(kzrReadFromCommChannel(*channel, Address(server), &stream, CommParams(3)), 87U);
}

TEST_F(CommChannelTest, TheCallbackHearsEachChunkThenTheEndOnceAndMayStopTheRead) {
  // Collects what the callback was given, for comparison after the read.
  struct Heard {
    std::vector<ChunkProgress> chunks;
    std::string body;
    int ends = 0;
    void* user = nullptr;
  };
  LoopbackServer server(pki_.Valid());
  const std::string body(100000, 'p');
  server.Script("/file", {.body = body});
  auto channel = Open();
  Heard heard;
  int user_value = 0;
  CommParams params(kModeCallback);
  params.user_value = &user_value;
  // Returning 0 lets the read go on. The end is counted and not stored as a chunk, so
  // chunks.back() below is the last piece of data.
  params.callback = [&heard](ChunkKind kind, ChunkProgress progress, std::span<const std::uint8_t> chunk, void* user) {
    heard.user = user;
    if (kind == ChunkKind::kEnded) {
      ++heard.ends;
      return 0U;
    }
    heard.chunks.push_back(progress);
    heard.body.append(reinterpret_cast<const char*>(chunk.data()), chunk.size());
    return 0U;
  };
  // Callback mode needs no stream, so null is accepted here, unlike in stream mode.
  EXPECT_EQ(kzrReadFromCommChannel(*channel, Address(server), nullptr, params), 0U);
  EXPECT_EQ(heard.body, body);
  EXPECT_EQ(heard.ends, 1);
  EXPECT_EQ(heard.user, &user_value);
  ASSERT_FALSE(heard.chunks.empty());
  // `received` is a running total and not the size of one chunk, so the last one equals the full
  // 100000 bytes.
  EXPECT_EQ(heard.chunks.back().received, body.size());
  EXPECT_EQ(heard.chunks.back().total, body.size());

  // A non-zero answer stops the read with it; the end still comes once.
  heard = {};
  // Answers the first data chunk with 112, which must come back as the status of the read.
  params.callback = [&heard](ChunkKind kind, ChunkProgress, std::span<const std::uint8_t>, void*) {
    if (kind == ChunkKind::kEnded) ++heard.ends;
    return kind == ChunkKind::kData ? 112U : 0U;
  };
  EXPECT_EQ(kzrReadFromCommChannel(*channel, Address(server), nullptr, params), 112U);
  EXPECT_EQ(heard.ends, 1);
  server.Script("/file", {.status = 500, .body = "down"});
  // The callback still answers data with 112, so had it been given the error page, the read would
  // have returned 112 and not the HTTP status. `heard` isn't reset before this read, so the count
  // of ends goes from 1 to 2.
  EXPECT_EQ(kzrReadFromCommChannel(*channel, Address(server), nullptr, params), kHttpStatusBase + 500);
  EXPECT_EQ(heard.ends, 2) << "the callback never saw the error page";
}

}  // namespace
}  // namespace CommChannel

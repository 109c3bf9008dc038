#include "platform/http/request.h"
#include "platform/http/winhttp_errors.h"
#include "tests/fixtures/loopback_server.h"
#include "tests/fixtures/raw_tcp_server.h"

#include <gtest/gtest.h>

#include <string>

namespace platform::http {
namespace {

using namespace std::chrono_literals;
using Veilpath::testing::LoopbackServer;
using Veilpath::testing::RawTcpServer;
using Veilpath::testing::ScriptedAnswer;

Request PlainRequest(std::uint16_t port, std::string verb, std::string path, std::string body = {}) {
  Request request;
  request.verb = std::move(verb);
  request.host = "127.0.0.1";
  request.port = port;
  request.path = std::move(path);
  request.body = std::move(body);
  request.user_agent = "Quorv";
  return request;
}

// Byte i is (7i + 3) mod 256, so the body starts 3, 10, 17. As 7 is odd, 256 bytes in a row hold
// each value once; the first NUL is at index 219 (7 * 219 + 3 = 1536 = 6 * 256). Bodies shorter
// than 220 bytes therefore hold no NUL.
std::string BinaryBody(std::size_t size) {
  std::string body;
  for (std::size_t i = 0; i < size; ++i) {
    body.push_back(static_cast<char>((i * 7 + 3) % 256));  // NUL and high bytes included
  }
  return body;
}

TEST(HttpTransport, SendsTheBodyByteForByteWithNoAddedHeaders) {
  struct Case {
    const char* name;
    // A std::string, since the binary case has a NUL at index 1. Its length of 5 is passed
    // explicitly because a constructor without a length would stop after the "a".
    std::string body;
  };
  // 3000 bytes is past the size at which libcurl would ask for "100-continue".
  for (const Case& c :
       {Case{"empty", ""}, Case{"binary", std::string("a\0b\xff\x80", 5)}, Case{"large", BinaryBody(3000)}}) {
    // A fresh server for each case, so the request list checked below holds this case's request
    // alone.
    RawTcpServer server("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
    const Result result = Perform(PlainRequest(server.Port(), "POST", "/W/getVeilpath", c.body));

    ASSERT_TRUE(result.ok()) << c.name << ": " << result.error;
    EXPECT_EQ(result.answer, "ok") << c.name;
    // The whole request is compared, header order included, so one extra header such as Accept or
    // Expect fails the test. The empty case still has to send "Content-Length: 0".
    const std::string expected = "POST /W/getVeilpath HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.Port()) +
                                 "\r\nUser-Agent: Quorv\r\nContent-Length: " + std::to_string(c.body.size()) +
                                 "\r\n\r\n" + c.body;
    // Must be an ASSERT: with no request recorded, the index on the next line would read past the
    // end of the list.
    ASSERT_EQ(server.Requests().size(), 1U) << c.name;
    EXPECT_EQ(server.Requests()[0], expected) << c.name;
  }
}

TEST(HttpTransport, GetSendsNoBodyAndNoAddedHeaders) {
  RawTcpServer server("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
  const Result result = Perform(PlainRequest(server.Port(), "GET", "/v1/resolve/gw.example"));

  ASSERT_TRUE(result.ok()) << result.error;
  EXPECT_EQ(result.answer, "");
  ASSERT_EQ(server.Requests().size(), 1U);
  // A GET ends right after User-Agent: not even a zero Content-Length is sent, unlike the empty
  // POST above.
  EXPECT_EQ(server.Requests()[0], "GET /v1/resolve/gw.example HTTP/1.1\r\nHost: 127.0.0.1:" +
                                      std::to_string(server.Port()) + "\r\nUser-Agent: Quorv\r\n\r\n");
}

TEST(HttpTransport, GetWithABodyIsRefusedBeforeConnecting) {
  RawTcpServer server("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
  const Result result = Perform(PlainRequest(server.Port(), "GET", "/x", "data"));

  EXPECT_EQ(result.error, WinHttpError::kBodyWithGetRefused);
  EXPECT_EQ(result.failed_step, Step::kValidate);
  // The reported step alone would not prove that nothing was sent; the server's empty list does.
  EXPECT_TRUE(server.Requests().empty());
}

TEST(HttpTransport, ErrorStatusStillReturnsTheBody) {
  LoopbackServer server;
  server.Script("/W/getSettings", {500, "<html>proxy error</html>", "text/html"});
  const Result result = Perform(PlainRequest(server.Port(), "POST", "/W/getSettings", "x"));

  // ok() speaks of the exchange, not of the status: a 500 that arrives whole counts as success,
  // and the caller gets its page.
  ASSERT_TRUE(result.ok()) << result.error;
  EXPECT_EQ(result.answer, "<html>proxy error</html>");
}

TEST(HttpTransport, LargeAnswerArrivesWhole) {
  // 100000 bytes are 390 rounds of the 256-byte pattern plus 160 bytes. The comparison goes by
  // length, so the NULs inside do not end it early.
  const std::string answer = BinaryBody(100000);
  LoopbackServer server;
  server.Script("/big", {200, answer});
  const Result result = Perform(PlainRequest(server.Port(), "GET", "/big"));

  ASSERT_TRUE(result.ok()) << result.error;
  EXPECT_EQ(result.answer, answer);
}

// The step tells how far the exchange came. With 3 of 10 promised body bytes and then silence, the
// wait for more data times out at kQueryDataAvailable; with 50 of 100 bytes and then a close,
// kReadData fails. Without valid response headers it stops at kReceiveResponse.
TEST(HttpTransport, FailuresCarryTheWinHttpNumberAndStep) {
  struct Case {
    const char* name;
    std::string reply;
    RawTcpServer::After after;
    WinHttpError error;
    Step step;
  };
  const Case cases[] = {
      {"silent server", "", RawTcpServer::After::kStaySilent, WinHttpError::kTimeout, Step::kReceiveResponse},
      {"stalls in the body", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc", RawTcpServer::After::kStaySilent,
       WinHttpError::kTimeout, Step::kQueryDataAvailable},
      {"answer cut midway", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n" + BinaryBody(50),
       RawTcpServer::After::kClose, WinHttpError::kConnectionError, Step::kReadData},
      {"closes without a word", "", RawTcpServer::After::kClose, WinHttpError::kConnectionError,
       Step::kReceiveResponse},
      {"not HTTP", "SSH-2.0-OpenSSH\r\n\r\n", RawTcpServer::After::kClose, WinHttpError::kInvalidServerResponse,
       Step::kReceiveResponse},
  };
  for (const Case& c : cases) {
    RawTcpServer server(c.reply, c.after);
    Request request = PlainRequest(server.Port(), "POST", "/W/getStatus", "body");
    // Keeps the two silent cases short, as they end only when this limit runs out.
    request.timeouts.receive = 200ms;
    const Result result = Perform(request);

    EXPECT_EQ(result.error, c.error) << c.name;
    EXPECT_EQ(result.failed_step, c.step) << c.name;
    // Bytes that came before the failure are not handed out: the stalled case received "abc" and
    // still reports an empty answer.
    EXPECT_EQ(result.answer, "") << c.name;
    EXPECT_EQ(result.secure_failure_flags, 0U) << c.name;
  }
}

// Gives the same error and step as the raw "answer cut midway" case, here with a 20000-byte body
// cut by the scripted server.
TEST(HttpTransport, CutAnswerFromScriptedServerIsAnError) {
  LoopbackServer server;
  ScriptedAnswer cut{200, BinaryBody(20000)};
  cut.kind = ScriptedAnswer::Kind::kCutMidway;
  server.Script("/W/getConfig", cut);
  const Result result = Perform(PlainRequest(server.Port(), "POST", "/W/getConfig", "x"));

  EXPECT_EQ(result.error, WinHttpError::kConnectionError);
  EXPECT_EQ(result.failed_step, Step::kReadData);
  EXPECT_EQ(result.answer, "");
}

TEST(HttpTransport, UnreachablePartiesAreTold) {
  std::uint16_t closed_port = 0;
  {
    // The server lives only for this block, so its port number, copied out before the block ends,
    // is closed by the time it is used.
    const RawTcpServer gone("");
    closed_port = gone.Port();
  }
  Request refused = PlainRequest(closed_port, "GET", "/");
  EXPECT_EQ(Perform(refused).error, WinHttpError::kCannotConnect);

  Request unknown = PlainRequest(80, "GET", "/");
  // The .invalid top-level domain is reserved and does not resolve. The lookup happens while
  // sending, hence kSendRequest as the failing step.
  unknown.host = "no-such-host.invalid";
  const Result result = Perform(unknown);
  EXPECT_EQ(result.error, WinHttpError::kNameNotResolved);
  EXPECT_EQ(result.failed_step, Step::kSendRequest);

  Request smuggled = PlainRequest(80, "GET", "/");
  // In a URL, text before "@" is user information, so this host pasted into one would lead to
  // 127.0.0.1. It has to be refused as a bad URL rather than connected to.
  smuggled.host = "user@127.0.0.1";
  EXPECT_EQ(Perform(smuggled).error, WinHttpError::kInvalidUrl);
}

TEST(HttpTransport, CallerHeadersGoOutAsGivenAndTheStatusIsReported) {
  RawTcpServer server("HTTP/1.1 201 Created\r\nContent-Length: 2\r\n\r\nok");
  // The bare "?" at the end of the path must survive, and the headers go out in the order given,
  // between User-Agent and Content-Length.
  Request request = PlainRequest(server.Port(), "POST", "/a/b?", "k=v");
  request.headers = {"Content-Type: oknu4/stats", "Content-MD5: abc=="};
  const Result result = Perform(request);

  ASSERT_TRUE(result.ok()) << result.error;
  EXPECT_EQ(result.status, 201U);
  ASSERT_EQ(server.Requests().size(), 1U);
  // The caller's Content-Type replaces the blank one; nothing else is added.
  EXPECT_EQ(server.Requests()[0], "POST /a/b? HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.Port()) +
                                      "\r\nUser-Agent: Quorv\r\nContent-Type: oknu4/stats\r\n"
                                      "Content-MD5: abc==\r\nContent-Length: 3\r\n\r\nk=v");
}

TEST(HttpTransport, HeaderLinesThatCouldSplitTheRequestAreRefused) {
  RawTcpServer server("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
  // In turn: a CRLF and a lone LF that would start a second header, a line without a colon, an
  // empty name, a space inside the name, and a control byte in the value.
  for (const char* line :
       {"X: a\r\nHost: evil", "X: a\nY: b", "No colon", ": empty name", "Bad name: v", "X: nul\x01"}) {
    Request request = PlainRequest(server.Port(), "POST", "/x", "b");
    request.headers = {line};
    const Result result = Perform(request);
    EXPECT_EQ(result.error, WinHttpError::kInvalidParameter) << line;
    EXPECT_EQ(result.failed_step, Step::kAddHeaders) << line;
  }
  // One server serves all the lines above, so this single check covers each of them.
  EXPECT_TRUE(server.Requests().empty());
}

// The interim 100 has a header block of its own and must be passed over: the status reported is
// the 204 from the second block.
TEST(HttpTransport, StatusOnlyEndsOnceTheHeadersAreIn) {
  // The body never comes: reading it would run out the receive limit.
  RawTcpServer server("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 204 No Content\r\nContent-Length: 5\r\n\r\n",
                      RawTcpServer::After::kStaySilent);
  Request request = PlainRequest(server.Port(), "POST", "/x", "b");
  request.status_only = true;
  request.timeouts.receive = 300ms;
  const Result result = Perform(request);

  ASSERT_TRUE(result.ok()) << result.error;
  EXPECT_EQ(result.status, 204U);
  EXPECT_EQ(result.answer, "");
}

TEST(HttpTransport, TotalLimitEndsAnExchangeWaitingForItsAnswer) {
  RawTcpServer server("", RawTcpServer::After::kStaySilent);
  Request request = PlainRequest(server.Port(), "POST", "/x", "b");
  // Far above the total limit, so the timeout after 200 ms can only come from the total one. Error
  // and step are the same as when the receive limit runs out.
  request.timeouts.receive = 30s;
  request.timeouts.total = 200ms;
  const Result limited = Perform(request);
  EXPECT_EQ(limited.error, WinHttpError::kTimeout);
  EXPECT_EQ(limited.failed_step, Step::kReceiveResponse);
}

}  // namespace
}  // namespace platform::http

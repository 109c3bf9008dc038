// Header lines, answer headers and the bounds a caller sets for a peer it
// does not trust.
#include "platform/http/request.h"
#include "platform/http/winhttp_errors.h"
#include "tests/fixtures/loopback_server.h"
#include "tests/fixtures/raw_tcp_server.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace platform::http {
namespace {

using namespace std::chrono_literals;
using veilpath::testing::LoopbackServer;
using veilpath::testing::RawTcpServer;
using veilpath::testing::ScriptedAnswer;

Request Get(std::uint16_t port, std::string path = "/page") {
  Request request;
  request.host = "127.0.0.1";
  request.port = port;
  request.path = std::move(path);
  return request;
}

TEST(HttpCaps, SendsHeaderLinesAndReturnsStatusAndAnswerHeaders) {
  RawTcpServer server("HTTP/1.1 404 Not Found\r\nSet-Cookie: a=1; Path=/\r\nContent-Length: 2\r\n\r\nno");
  Request request = Get(server.Port());
  request.headers = {"Cookie: a=1; b=2"};
  const Result result = Perform(request);
  ASSERT_TRUE(result.ok()) << result.error;
  EXPECT_EQ(result.status, 404);
  EXPECT_EQ(result.answer, "no");
  EXPECT_NE(std::find(result.headers.begin(), result.headers.end(), "Set-Cookie: a=1; Path=/"), result.headers.end());
  ASSERT_EQ(server.Requests().size(), 1U);
  EXPECT_NE(server.Requests()[0].find("\r\nCookie: a=1; b=2\r\n"), std::string::npos);
}

TEST(HttpCaps, RefusesHeaderLinesThatWouldAddLines) {
  RawTcpServer server("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
  for (const char* line : {"Cookie: a\r\nX-Injected: 1", "no colon", ": empty name", "A: \x01"}) {
    Request request = Get(server.Port());
    request.headers = {line};
    const Result result = Perform(request);
    EXPECT_EQ(result.error, winhttp::kInvalidParameter) << line;
  }
  EXPECT_TRUE(server.Requests().empty());
}

TEST(HttpCaps, AnAnswerOverTheSizeBoundFails) {
  LoopbackServer server;
  server.Script("/page", ScriptedAnswer{200, std::string(5000, 'x')});
  Request request = Get(server.Port());
  request.max_answer_bytes = 4096;
  EXPECT_EQ(Perform(request).error, kAnswerTooLarge);
  request.max_answer_bytes = 5000;
  EXPECT_TRUE(Perform(request).ok());
}

TEST(HttpCaps, TheTotalTimeAndTheCancelFlagEndASilentPeer) {
  LoopbackServer server;
  server.Script("/page", ScriptedAnswer{200, "late", "text/plain", 0ms, ScriptedAnswer::Kind::kStaySilent});
  Request request = Get(server.Port());
  request.total_timeout = 200ms;
  auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(Perform(request).error, winhttp::kTimeout);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);

  std::atomic<bool> cancel{false};
  request.total_timeout = 0ms;
  request.cancel = &cancel;
  std::thread canceller([&cancel] {
    std::this_thread::sleep_for(100ms);
    cancel = true;
  });
  started = std::chrono::steady_clock::now();
  EXPECT_EQ(Perform(request).error, winhttp::kOperationCancelled);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
  canceller.join();
}

}  // namespace
}  // namespace platform::http

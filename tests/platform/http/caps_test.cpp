// Answer headers and the size bound a caller sets for a peer it does not
// trust.
#include "platform/http/request.h"
#include "platform/http/winhttp_errors.h"
#include "tests/fixtures/loopback_server.h"
#include "tests/fixtures/raw_tcp_server.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace platform::http {
namespace {

using Veilpath::testing::LoopbackServer;
using Veilpath::testing::RawTcpServer;
using Veilpath::testing::ScriptedAnswer;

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
  // An HTTP error status is still a completed exchange: ok() holds for the 404, and the caller has
  // to look at status.
  ASSERT_TRUE(result.ok()) << result.error;
  EXPECT_EQ(result.status, 404U);
  EXPECT_EQ(result.answer, "no");
  // Answer headers come back as whole "Name: value" lines, not split into pairs.
  EXPECT_NE(std::find(result.headers.begin(), result.headers.end(), "Set-Cookie: a=1; Path=/"), result.headers.end());
  ASSERT_EQ(server.Requests().size(), 1U);
  // The line breaks on both sides make sure that the cookie went out as a complete line of its
  // own, with nothing added to it.
  EXPECT_NE(server.Requests()[0].find("\r\nCookie: a=1; b=2\r\n"), std::string::npos);
}

TEST(HttpCaps, AnAnswerOverTheSizeBoundFails) {
  LoopbackServer server;
  server.Script("/page", ScriptedAnswer{200, std::string(5000, 'x')});
  Request request = Get(server.Port());
  request.max_answer_bytes = 4096;
  EXPECT_EQ(Perform(request).error, WinHttpError::kAnswerTooLarge);
  // The bound is inclusive: 5000 bytes pass a bound of 5000 and fail one of 4096. Unlike
  // answer_limit, which shortens the answer and succeeds, max_answer_bytes makes the exchange
  // fail.
  request.max_answer_bytes = 5000;
  EXPECT_TRUE(Perform(request).ok());
}

}  // namespace
}  // namespace platform::http

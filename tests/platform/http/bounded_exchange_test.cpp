// Requests that must stay small and short: a limited answer, no redirect, an
// overall time-out and cancellation from another thread.
#include "platform/http/request.h"
#include "platform/http/winhttp_errors.h"
#include "platform/os/event.h"
#include "tests/fixtures/raw_tcp_server.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

namespace platform::http {
namespace {

using namespace std::chrono_literals;
using Veilpath::testing::RawTcpServer;

// A request with a short receive limit; tests about another limit or a cancel raise it to 30
// seconds, so that it cannot be what ends the exchange.
Request ProbeRequest(std::uint16_t port) {
  Request request;
  request.host = "127.0.0.1";
  request.port = port;
  request.path = "/files/vpn_ssid.txt";
  request.user_agent = "Quorv";
  // A stalled peer fails the exchange quickly unless the limit ends it first.
  request.timeouts.receive = 200ms;
  return request;
}

TEST(HttpBoundedExchange, AnswerLimitKeepsTheFirstBytesAndReadsNoFurther) {
  struct Case {
    const char* name;
    std::string reply;
    RawTcpServer::After after;
    std::string answer;
  };
  // In the chunked case the limit falls inside a chunk: "SS" and the first two bytes of "IDabc"
  // make the four bytes of "SSID", and "abc" is dropped.
  const Case cases[] = {
      {"longer body, then a stall", "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\nSSID and more",
       RawTcpServer::After::kStaySilent, "SSID"},
      {"exactly the limit", "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nSSID", RawTcpServer::After::kStaySilent,
       "SSID"},
      {"shorter body", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nSS", RawTcpServer::After::kClose, "SS"},
      {"chunked body", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nSS\r\n5\r\nIDabc\r\n",
       RawTcpServer::After::kStaySilent, "SSID"},
  };
  for (const Case& c : cases) {
    RawTcpServer server(c.reply, c.after);
    Request request = ProbeRequest(server.Port());
    request.answer_limit = 4;
    const Result result = Perform(request);

    // Reaching answer_limit is a success with a shortened answer, not an error. Where the peer
    // stays silent, waiting for more after the fourth byte would run into the 200 ms receive limit
    // and fail here.
    EXPECT_TRUE(result.ok()) << c.name << ": " << result.error;
    EXPECT_EQ(result.answer, c.answer) << c.name;
  }
}

TEST(HttpBoundedExchange, CallerHeadersGoOutAndRedirectsAreNotFollowed) {
  RawTcpServer server("HTTP/1.1 302 Found\r\nLocation: /elsewhere\r\nContent-Length: 0\r\n\r\n");
  Request request = ProbeRequest(server.Port());
  request.headers = {"Pragma: no-cache", "Cache-Control: no-cache"};
  const Result result = Perform(request);

  ASSERT_TRUE(result.ok()) << result.error;
  EXPECT_EQ(result.answer, "");
  // A followed redirect would have shown up as a second request, for /elsewhere.
  ASSERT_EQ(server.Requests().size(), 1U);
  // The whole text is compared, so the caller's headers must come in their given order after Host
  // and User-Agent, and a header added by the transport would fail the test.
  EXPECT_EQ(server.Requests()[0],
            "GET /files/vpn_ssid.txt HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.Port()) +
                "\r\nUser-Agent: Quorv\r\nPragma: no-cache\r\n"
                "Cache-Control: no-cache\r\n\r\n");
}

TEST(HttpBoundedExchange, TotalLimitEndsAPeerThatKeepsTheExchangeOpen) {
  RawTcpServer server("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nS", RawTcpServer::After::kStaySilent);
  Request request = ProbeRequest(server.Port());
  // Only the total limit can end this exchange in time: the peer sends one of its 100 announced
  // bytes and then keeps the connection open.
  request.timeouts.receive = 30s;
  request.timeouts.total = 200ms;
  const Result result = Perform(request);

  EXPECT_EQ(result.error, WinHttpError::kTimeout);
  // The byte that did arrive is not handed out with a failed result.
  EXPECT_EQ(result.answer, "");
}

TEST(HttpBoundedExchange, CancelEndsTheExchangeAtOnce) {
  RawTcpServer server("", RawTcpServer::After::kStaySilent);
  Request request = ProbeRequest(server.Port());
  request.timeouts.receive = 30s;
  request.cancel = platform::os::Event::Create(platform::os::ResetMode::kManual, false);
  // The thread captures its own copy of the event handle, so it does not touch the request while
  // Perform is using it. The pause lets the exchange get under way before the event is set.
  std::thread canceller([cancel = request.cancel] {
    std::this_thread::sleep_for(50ms);
    cancel->Set();
  });
  const Result result = Perform(request);
  // The thread must be joined before it is destroyed, or the program would terminate.
  canceller.join();
  EXPECT_EQ(result.error, WinHttpError::kOperationCancelled);

  // Cancelled before it began: nothing goes out.
  RawTcpServer untouched("HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nSSID");
  Request early = ProbeRequest(untouched.Port());
  // The event is created already set, so Perform has to look at it before sending anything; the
  // server's empty request list proves that it did.
  early.cancel = platform::os::Event::Create(platform::os::ResetMode::kManual, true);
  EXPECT_EQ(Perform(early).error, WinHttpError::kOperationCancelled);
  EXPECT_TRUE(untouched.Requests().empty());
}

}  // namespace
}  // namespace platform::http

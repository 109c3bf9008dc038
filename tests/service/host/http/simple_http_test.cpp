/*
 * Drives SimpleHttp over real loopback connections to small raw servers with canned answers or
 * none. The tests compare the bytes a server received and the status that Post returns. They
 * separate two kinds of failure: an exchange that times out, is cancelled or cannot finish gives
 * status 0, while a setting, header, host or path that is refused throws an error with a code and
 * a text.
 */
#include "service/host/http/simple_http.h"

#include "kzr/exceptions/exceptions.h"
#include "platform/os/virtual_clock.h"
#include "tests/fixtures/raw_tcp_server.h"

#include <gtest/gtest.h>

#include <future>
#include <string>
#include <thread>

namespace Veilpath::testing {
namespace {

using namespace std::chrono_literals;
using Veilpath::testing::RawTcpServer;

// The zero length ends the response at the blank line, so a client need not wait for the
// connection to close.
constexpr char kCreated[] = "HTTP/1.1 201 Created\r\nContent-Length: 0\r\n\r\n";

std::wstring Url(const std::wstring& scheme, std::uint16_t port, const std::wstring& rest) {
  return scheme + L"://127.0.0.1:" + std::to_wstring(port) + rest;
}

// The expected request head, byte for byte. The question mark follows the path even though the
// query is empty, and the caller's headers sit between User-Agent and Content-Length. Each line in
// `headers` must bring its own CRLF.
std::string Head(std::uint16_t port, std::size_t body_size, const std::string& headers) {
  return "POST /a/b? HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\nUser-Agent: Quorv SimpleHttp/3.0\r\n" +
         headers + "Content-Length: " + std::to_string(body_size) + "\r\n\r\n";
}

TEST(SimpleHttp, PostsTheObjectWithQuestionMarkTheHeadersAndTheBody) {
  RawTcpServer server(kCreated);
  SimpleHttp client;
  // The third header repeats the first under another case, and the expected head below shows that
  // the first value wins. The body "k=v\nx=y" is 3 + 1 + 3 = 7 bytes, which is the length passed
  // to Head.
  const std::uint32_t status =
      client.Post(HttpUrl(Url(L"http", server.Port(), L"/a/b")), "k=v\nx=y",
                  L"Content-Type: oknu4/stats\r\nContent-MD5: AAAA\r\ncontent-type: other\r\n");

  EXPECT_EQ(status, 201U);
  ASSERT_EQ(server.Requests().size(), 1U);
  EXPECT_EQ(server.Requests()[0],
            Head(server.Port(), 7, "Content-Type: oknu4/stats\r\nContent-MD5: AAAA\r\n") + "k=v\nx=y");
}

TEST(SimpleHttp, OnlyTheLowerCaseSchemeHttpsUsesTls) {
  // A plain server answers a plain request and never completes a TLS handshake.
  SimpleHttpOptions options;
  options.timeouts.connect = 300ms;
  const struct {
    const wchar_t* scheme;
    std::uint32_t status;
  } cases[] = {{L"HTTPS", 201}, {L"Https", 201}, {L"https", 0}, {L"http", 201}};
  for (const auto& c : cases) {
    RawTcpServer server(kCreated);
    SimpleHttp client(options);
    EXPECT_EQ(client.Post(HttpUrl(Url(c.scheme, server.Port(), L"/a/b")), "x", L""), c.status) << c.scheme;
  }
}

TEST(SimpleHttp, SilentServerGivesZeroWithinTheReceiveLimit) {
  RawTcpServer server("", RawTcpServer::After::kStaySilent);
  SimpleHttpOptions options;
  options.timeouts.receive = 200ms;
  SimpleHttp client(options);
  EXPECT_EQ(client.Post(HttpUrl(Url(L"http", server.Port(), L"/a/b")), "x", L""), 0U);
}

TEST(SimpleHttp, TheCallersCancellationEndsAPostAtOnceWithoutAStatus) {
  RawTcpServer silent("", RawTcpServer::After::kStaySilent);
  SimpleHttpOptions options;
  // Manual reset keeps the event set after the first post has seen it, which the second post at
  // the end relies on.
  options.cancel = platform::os::Event::Create(platform::os::ResetMode::kManual, false);
  SimpleHttp client(options);
  auto posted = std::async(std::launch::async,
                           [&] { return client.Post(HttpUrl(Url(L"http", silent.Port(), L"/a/b")), "x", L""); });
  // Polls for up to 1000 x 5 ms = 5 s until the request has arrived, so that the cancellation
  // meets a post already waiting for its response.
  for (int tries = 0; tries < 1000 && silent.Requests().empty(); ++tries) std::this_thread::sleep_for(5ms);
  ASSERT_EQ(silent.Requests().size(), 1U);
  options.cancel->Set();
  ASSERT_EQ(posted.wait_for(2s), std::future_status::ready) << "the 15 s receive limit was not waited for";
  EXPECT_EQ(posted.get(), 0U);
  // Already cancelled: the next one ends too.
  EXPECT_EQ(client.Post(HttpUrl(Url(L"http", silent.Port(), L"/a/b")), "y", L""), 0U);
}

TEST(SimpleHttp, OneObjectServesOnePostAfterAnother) {
  RawTcpServer first(kCreated);
  RawTcpServer second("HTTP/1.1 404 Not Found\r\nContent-Length: 3\r\n\r\nno!");
  SimpleHttp client;
  EXPECT_EQ(client.Post(HttpUrl(Url(L"http", first.Port(), L"/a/b")), "one", L""), 201U);
  EXPECT_EQ(client.Post(HttpUrl(Url(L"http", second.Port(), L"/a/b")), "two", L""), 404U);
  EXPECT_EQ(first.Requests().size(), 1U);
  EXPECT_EQ(second.Requests().size(), 1U);
}

TEST(SimpleHttp, ResponseThatNeverComesIsGivenUpAndTheWorkCancelled) {
  RawTcpServer silent("", RawTcpServer::After::kStaySilent);
  RawTcpServer good(kCreated);
  // Time on this clock moves only when the test advances it, so the give-up limit is reached
  // without a real wait.
  platform::os::VirtualClock clock(platform::os::VirtualClock::Mode::kManual);
  SimpleHttpOptions options;
  options.clock = &clock;
  SimpleHttp client(options);
  auto post = std::async(std::launch::async,
                         [&] { return client.Post(HttpUrl(Url(L"http", silent.Port(), L"/a/b")), "x", L""); });
  // Advancing before the post has begun its timed wait would leave that wait with its full limit
  // still ahead, and the get below would hang.
  ASSERT_TRUE(clock.WaitForBlockedThreads(1, 5000ms));
  EXPECT_EQ(clock.TimedWaits().back(), options.timeouts.total + kResponseGrace);
  clock.Advance(options.timeouts.total + kResponseGrace);
  EXPECT_EQ(post.get(), 0U);
  // The cancelled work ends at once, so the next post does not wait for it.
  EXPECT_EQ(client.Post(HttpUrl(Url(L"http", good.Port(), L"/a/b")), "y", L""), 201U);
}

TEST(SimpleHttp, CallerStepsThatFailThrowTheirText) {
  // Runs one step and turns its error into a code and a text that can be compared. A step that
  // does not throw yields {0, "no failure"}, which matches none of the expected pairs.
  const auto failure = [](auto step) -> std::pair<std::int32_t, std::string> {
    try {
      step();
    } catch (const kzr::exceptions::error& error) {
      return {error.Win32Code(), error.Message()};
    }
    return {0, "no failure"};
  };
  // A total limit of zero is refused when the client is constructed, before there is any request.
  SimpleHttpOptions unbounded;
  unbounded.timeouts.total = 0ms;
  EXPECT_EQ(failure([&] { SimpleHttp client(unbounded); }),
            std::make_pair(87, std::string("Unable to set WinHTTP timeouts!")));
  SimpleHttp client;
  // The two header lines are parted by a bare "\n" instead of CRLF, and that is refused before a
  // status could come back.
  EXPECT_EQ(failure([&] { client.Post(HttpUrl(L"http://127.0.0.1:9/a"), "x", L"X: a\nY: b"); }),
            std::make_pair(87, std::string("Unable to add headers to the request!")));
  EXPECT_EQ(failure([&] { client.Post(HttpUrl(L"http://bad_host!:9/a"), "x", L""); }),
            std::make_pair(12005, std::string("Unable to initialize a WinHTTP connection!")));
  EXPECT_EQ(failure([&] { client.Post(HttpUrl(L"http://127.0.0.1:9/a b"), "x", L""); }),
            std::make_pair(87, std::string("Unable to initialize WinHTTP request!")));
}

}  // namespace
}  // namespace Veilpath::testing

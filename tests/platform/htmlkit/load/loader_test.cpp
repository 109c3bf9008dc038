/*
 * Runs a document's frame loads against servers on the local machine and checks what ends up in
 * the frame, in the cookie hooks and in the loader's count of pending loads. The loader hands its
 * answers to a dispatcher that only queues them, and the test thread runs them inside RunUntil, so
 * the document changes at points the test chooses. The host counts completions of the top
 * document, and the tests wait for that count or for a frame document before they look at the
 * outcome. A load that fails still completes the page, which is why the refusal tests wait on the
 * count.
 */
#include "platform/htmlkit/load/loader.h"

#include "platform/htmlkit/dom/document.h"
#include "platform/htmlkit/dom/kit.h"
#include "platform/os/virtual_clock.h"
#include "tests/fixtures/loopback_server.h"
#include "tests/fixtures/raw_tcp_server.h"
#include "tests/fixtures/test_pki.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <mutex>

namespace platform::htmlkit {
namespace {

using namespace std::chrono_literals;
using Veilpath::testing::LoopbackServer;
using Veilpath::testing::RawTcpServer;
using Veilpath::testing::ScriptedAnswer;
using Veilpath::testing::TestPki;

// The document thread's queue: loads post their answers here.
class TaskQueue {
 public:
  // The returned function keeps a plain pointer to this queue, so the queue has to outlive
  // whatever holds the dispatcher.
  Dispatcher AsDispatcher() {
    return [this](std::function<void()> task) {
      const std::lock_guard lock(mutex_);
      tasks_.push_back(std::move(task));
      changed_.notify_all();
    };
  }

  // Runs posted tasks until `done` holds; false when it did not within the bound.
  template <typename Done>
  bool RunUntil(Done done, std::chrono::milliseconds bound = 5s) {
    // One deadline covers the whole call, so a stream of tasks does not extend the bound. A task
    // that is already running is not interrupted by it.
    const auto deadline = std::chrono::steady_clock::now() + bound;
    // The condition is checked before each task and without the lock, so it should read state that
    // tasks change on this thread. Once it holds, tasks still queued stay there for the next call.
    while (!done()) {
      std::unique_lock lock(mutex_);
      // Testing the queue in the predicate covers a task posted before the wait began as well as a
      // spurious wakeup.
      if (!changed_.wait_until(lock, deadline, [this] { return !tasks_.empty(); })) return false;
      auto task = std::move(tasks_.front());
      tasks_.pop_front();
      // The task runs unlocked because it may lead to another post, which would deadlock on this
      // mutex if it were still held.
      lock.unlock();
      task();
    }
    return true;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::function<void()>> tasks_;
};

class CompleteHost : public DocumentHost {
 public:
  void OnDocumentComplete(Document& document, const Element&) override {
    // A document inside a frame has a frame element and is skipped, so the count goes up once for
    // each completed top document.
    if (document.FrameElement()) return;
    ++completed;
  }
  int completed = 0;
};

// Member order matters: members are destroyed from the last to the first. The document goes before
// the loader and host it points to, and the loader goes before the queue its dispatcher posts to.
struct LoadFixture {
  platform::os::VirtualClock clock;
  std::shared_ptr<Kit> kit = std::make_shared<Kit>(clock);
  TaskQueue queue;
  CompleteHost host;
  std::unique_ptr<Loader> loader;
  std::unique_ptr<Document> document;

  explicit LoadFixture(LoaderOptions options = {}) {
    loader = std::make_unique<Loader>(std::move(options), queue.AsDispatcher());
    document = std::make_unique<Document>(kit, DocumentOrigin{});
    document->SetHost(&host);
    document->SetFetcher(loader.get());
  }
  // Looks the frame up at each call, so it stays right after a second LoadHtml on the same
  // fixture.
  Element Frame() const { return document->Root().SelectFirst("frame"); }
};

std::string Base(std::uint16_t port, bool secure) {
  return std::string(secure ? "https" : "http") + "://localhost:" + std::to_string(port);
}

TEST(HtmlLoader, LoadsARemoteFrameOverHttpsAndRecordsItsOrigin) {
  TestPki pki;
  LoopbackServer server(pki.Valid());
  server.Script("/banner", ScriptedAnswer{200, "<body><p id='ad'>Ad</p></body>", "text/html"});
  LoaderOptions options;
  options.ca_file = pki.CaFile();
  LoadFixture fixture(options);
  const std::string url = Base(server.Port(), true) + "/banner";
  fixture.document->LoadHtml("<body><frame src=\"" + url + "\"></frame></body>");
  // This cannot race with the server: even an answer that has already arrived waits in the queue
  // until RunUntil runs it.
  EXPECT_EQ(fixture.host.completed, 0);  // the frame's document is still on its way
  // The loop stops right after the task that fills the frame, so the count of 1 checked below must
  // be reached by the end of that same task.
  ASSERT_TRUE(fixture.queue.RunUntil([&] { return fixture.Frame().FrameDocument() != nullptr; }));
  Document* banner = fixture.Frame().FrameDocument();
  EXPECT_EQ(banner->Origin().kind, DocumentOrigin::Kind::kRemote);
  EXPECT_EQ(banner->Origin().url, url);
  EXPECT_EQ(banner->Root().SelectFirst("#ad").Text(), "Ad");
  EXPECT_EQ(fixture.host.completed, 1);
}

TEST(HtmlLoader, NeverLoadsFilesAndRefusesAnUntrustedPeer) {
  TestPki pki;
  LoopbackServer untrusted(pki.UnknownIssuer());
  untrusted.Script("/x", ScriptedAnswer{200, "<body id='in'></body>"});
  LoaderOptions options;
  options.ca_file = pki.CaFile();
  LoadFixture fixture(options);
  fixture.document->LoadHtml("<body><frame src=\"file:///etc/hostname\"></frame></body>");
  // No task has been run here, so the page with the refused file URL completes within LoadHtml
  // itself.
  EXPECT_EQ(fixture.loader->Pending(), 0u);
  EXPECT_EQ(fixture.Frame().FrameDocument(), nullptr);
  EXPECT_EQ(fixture.host.completed, 1);

  fixture.document->LoadHtml("<body><frame src=\"" + Base(untrusted.Port(), true) + "/x\"></frame></body>");
  // The count runs on from the first page, so 2 means that this page completed too, with its frame
  // left empty.
  ASSERT_TRUE(fixture.queue.RunUntil([&] { return fixture.host.completed == 2; }));
  EXPECT_EQ(fixture.Frame().FrameDocument(), nullptr);
}

TEST(HtmlLoader, AnswersOverTheBoundOrNotOkAreNotLoaded) {
  LoopbackServer server;
  server.Script("/big", ScriptedAnswer{200, std::string(2000, 'x')});
  server.Script("/missing", ScriptedAnswer{404, "<body>not found</body>"});
  LoaderOptions options;
  // The 2000 byte answer breaks this bound, while the 404 body of 22 bytes fits and is turned down
  // for its status alone.
  options.max_answer_bytes = 1000;
  LoadFixture fixture(options);
  for (const char* path : {"/big", "/missing"}) {
    const int before = fixture.host.completed;
    fixture.document->LoadHtml("<body><frame src=\"" + Base(server.Port(), false) + path + "\"></frame></body>");
    ASSERT_TRUE(fixture.queue.RunUntil([&] { return fixture.host.completed == before + 1; })) << path;
    EXPECT_EQ(fixture.Frame().FrameDocument(), nullptr) << path;
  }
}

TEST(HtmlLoader, SendsAndStoresCookiesByHostAndPath) {
  // The raw answer carries a cookie without a Path, and its Content-Length of 6 is exactly the
  // length of "<body>".
  RawTcpServer server("HTTP/1.1 200 OK\r\nSet-Cookie: sid=42; Max-Age=600\r\nContent-Length: 6\r\n\r\n<body>");
  LoadFixture fixture;
  std::vector<Cookie> stored;
  std::vector<std::string> asked;
  fixture.loader->SetCookieHooks(CookieHooks{[&asked](std::string_view host, std::string_view path, bool secure) {
                                               asked.push_back(std::string(secure ? "https " : "http ") +
                                                               std::string(host) + std::string(path));
                                               return std::string("old=1");
                                             },
                                             [&stored](const Cookie& cookie) { stored.push_back(cookie); }});
  fixture.document->LoadHtml("<body><frame src=\"http://127.0.0.1:" + std::to_string(server.Port()) +
                             "/dir/page\"></frame></body>");
  ASSERT_TRUE(fixture.queue.RunUntil([&] { return fixture.host.completed == 1; }));
  // The hook is asked once, with the host without its port and with the full path of the request.
  EXPECT_EQ(asked, (std::vector<std::string>{"http 127.0.0.1/dir/page"}));
  ASSERT_EQ(server.Requests().size(), 1u);
  // The line breaks on both sides make the match cover a whole header line, so extra text in the
  // cookie would fail it.
  EXPECT_NE(server.Requests()[0].find("\r\nCookie: old=1\r\n"), std::string::npos);
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].name, "sid");
  EXPECT_EQ(stored[0].host, "127.0.0.1");
  // Without a Path attribute the cookie takes the request path up to its last slash: "/dir/page"
  // gives "/dir".
  EXPECT_EQ(stored[0].path, "/dir");
}

TEST(HtmlLoader, ADocumentThatGoesAwayGetsNothingAndStopsItsLoads) {
  LoopbackServer server;
  server.Script("/slow", ScriptedAnswer{200, "x", "text/html", 0ms, ScriptedAnswer::Kind::kStaySilent});
  LoadFixture fixture;
  fixture.document->LoadHtml("<body><frame src=\"" + Base(server.Port(), false) + "/slow\"></frame></body>");
  // Waits until the request has reached the server, so the load is truly under way when the
  // document is destroyed.
  ASSERT_TRUE(server.WaitForRequests(1, 5s));
  EXPECT_EQ(fixture.loader->Pending(), 1u);
  fixture.document.reset();
  // The count drops during the document's destruction, with no task run in between.
  EXPECT_EQ(fixture.loader->Pending(), 0u);
  const auto started = std::chrono::steady_clock::now();
  fixture.loader.reset();  // the cancelled load ends at once
  EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
  // An answer posted meanwhile finds no document and does nothing.
  fixture.queue.RunUntil([] { return false; }, 50ms);
}

}  // namespace
}  // namespace platform::htmlkit

/*
 * Runs each accepted load on a worker thread and hands its answer back to the thread that owns the
 * documents. Fetch enters the load in a table guarded by a mutex, the worker does the exchange,
 * and a dispatched task takes the entry out and completes the request. Forget and the destructor
 * take entries out first, so a task that runs late finds nothing and touches no document. The
 * table is held by shared pointer because such tasks may outlive the loader.
 */
#include "platform/htmlkit/load/loader.h"

#include "platform/htmlkit/load/url_parts.h"
#include "platform/http/request.h"
#include "platform/os/event.h"
#include "platform/os/thread.h"

#include <chrono>
#include <map>

namespace platform::htmlkit {

struct Loader::Shared {
  struct Live {
    Document* document = nullptr;
    std::uint64_t request_id = 0;
    std::shared_ptr<platform::os::Event> cancel;  // set: the exchange ends at once
  };
  mutable std::mutex mutex;
  std::map<std::uint64_t, Live> live;  // by load
  std::uint64_t next = 1;
};

Loader::Loader(LoaderOptions options, Dispatcher dispatcher)
    : options_(std::move(options)), dispatcher_(std::move(dispatcher)), shared_(std::make_shared<Shared>()) {}

// Entries go before the joins, so a task still queued finds no load. A joined worker may be inside
// the dispatcher, which therefore must not wait for this thread.
Loader::~Loader() {
  {
    const std::lock_guard lock(shared_->mutex);
    for (auto& [load, live] : shared_->live) live.cancel->Set();
    shared_->live.clear();
  }
  for (Worker& worker : workers_) {
    worker.cancel->Set();
    if (worker.thread.joinable()) worker.thread.join();
  }
}

void Loader::ReapFinished() {
  std::erase_if(workers_, [](Worker& worker) {
    // The worker sets done as its last step, so this join does not wait on the network.
    if (!worker.done->load()) return false;
    if (worker.thread.joinable()) worker.thread.join();
    return true;
  });
}

bool Loader::Fetch(Document& document, std::uint64_t request_id, const LoadRequest& request) {
  ReapFinished();
  const auto url = ParseHttpUrl(request.url);
  // False means nothing was entered or started, so no completion follows.
  if (!url) return false;

  platform::http::Request http;
  http.host = url->host;
  http.port = url->port;
  http.path = url->path;
  http.secure = url->secure;
  http.ca_file = options_.ca_file;
  http.user_agent = options_.user_agent;
  http.max_answer_bytes = options_.max_answer_bytes;
  http.timeouts.total = options_.total_timeout;
  auto cancel = platform::os::Event::Create(platform::os::ResetMode::kManual, false);
  http.cancel = cancel;
  if (cookies_.build) {
    const std::string header = cookies_.build(url->host, url->path, url->secure);
    if (!header.empty()) http.headers.push_back("Cookie: " + header);
  }

  auto done = std::make_shared<std::atomic<bool>>(false);
  std::uint64_t load = 0;
  {
    const std::lock_guard lock(shared_->mutex);
    load = shared_->next++;
    shared_->live[load] = Shared::Live{&document, request_id, cancel};
  }
  auto thread = platform::os::StartStdThread([http = std::move(http), cancel, done, load, host = url->host,
                                              path = url->path, https = url->secure, shared = shared_,
                                              dispatcher = dispatcher_, store = cookies_.store]() mutable {
    const platform::http::Result result = platform::http::Perform(http);
    std::optional<std::string> bytes;
    if (result.ok() && result.status >= 200 && result.status < 300) bytes = result.answer;
    const auto now =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    // Read whatever the status: a 404 can set cookies although its body is dropped.
    auto cookies = CookiesOfAnswer(result.headers, CookieOrigin{host, path, https}, now);
    dispatcher([shared, load, bytes = std::move(bytes), cookies = std::move(cookies), store]() mutable {
      Shared::Live live;
      {
        // The lock ends before the calls below, since a completion that leads back into Fetch or
        // Forget would take the same mutex again.
        const std::lock_guard lock(shared->mutex);
        const auto found = shared->live.find(load);
        if (found == shared->live.end()) return;  // the document or the loader went away
        live = found->second;
        shared->live.erase(found);
      }
      // Stored before the completion, so loads it starts can already send them.
      if (store) {
        for (const Cookie& cookie : cookies) store(cookie);
      }
      live.document->CompleteRequest(live.request_id, std::move(bytes));
    });
    done->store(true);
  });
  workers_.push_back({cancel, done, std::move(thread)});
  return true;
}

void Loader::Forget(const Document& document) {
  const std::lock_guard lock(shared_->mutex);
  // Only addresses are compared. The worker stays in the list until a later Fetch or the
  // destructor joins it.
  std::erase_if(shared_->live, [&document](auto& entry) {
    if (entry.second.document != &document) return false;
    entry.second.cancel->Set();
    return true;
  });
}

// Counts a finished exchange too, until its dispatched task has run.
std::size_t Loader::Pending() const {
  const std::lock_guard lock(shared_->mutex);
  return shared_->live.size();
}

}  // namespace platform::htmlkit

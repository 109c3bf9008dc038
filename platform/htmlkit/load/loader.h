#pragma once

#include "platform/htmlkit/dom/document.h"
#include "platform/htmlkit/load/cookies.h"
#include "platform/os/event.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace platform::htmlkit {

struct LoaderOptions {
  std::string ca_file;  // trusted roots for https; empty: the system's
  std::string user_agent;
  // Bounds for what the network sends: remote pages are untrusted.
  std::size_t max_answer_bytes = 4u << 20;
  std::chrono::milliseconds total_timeout{30000};
};

// Runs a task on the thread that owns the documents (the GTK main loop, or a
// test's queue). Called from the loader's threads.
using Dispatcher = std::function<void(std::function<void()> task)>;

// What documents ask for that their host and the program left to the kit:
// http and https only (never files), each on a thread of its own, under
// size and time bounds, with the program's cookies. The answer reaches the
// document through the dispatcher; a document that went away meanwhile gets
// nothing. A 2xx answer is the resource; anything else a failed load.
class Loader final : public Fetcher {
 public:
  Loader(LoaderOptions options, Dispatcher dispatcher);
  ~Loader() override;  // stops and joins every load
  Loader(const Loader&) = delete;
  Loader& operator=(const Loader&) = delete;

  void SetCookieHooks(CookieHooks hooks) { cookies_ = std::move(hooks); }

  bool Fetch(Document& document, std::uint64_t request_id, const LoadRequest& request) override;
  void Forget(const Document& document) override;

  // Loads not answered yet.
  std::size_t Pending() const;

 private:
  struct Shared;
  struct Worker {
    std::shared_ptr<platform::os::Event> cancel;  // set: the exchange ends at once
    std::shared_ptr<std::atomic<bool>> done;
    std::thread thread;
  };

  void ReapFinished();

  LoaderOptions options_;
  Dispatcher dispatcher_;
  CookieHooks cookies_;
  std::shared_ptr<Shared> shared_;
  std::vector<Worker> workers_;
};

}  // namespace platform::htmlkit

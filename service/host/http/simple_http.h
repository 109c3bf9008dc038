#pragma once

#include "platform/http/request.h"
#include "platform/os/clock.h"
#include "platform/os/event.h"
#include "service/host/http/http_url.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

// The small HTTP client that posts the statistics report: the caller's thread
// prepares the request and waits for the status while a worker thread runs the
// exchange. TLS 1.2 or later with certificate checks, only for "https".
namespace Veilpath {

inline constexpr char kSimpleHttpUserAgent[] = "Quorv SimpleHttp/3.0";

// Name look-up without its own limit, connection 30 s, 15 s pauses while
// sending and receiving, and the whole exchange at most 60 s.
platform::http::Timeouts SimpleHttpTimeouts();

struct SimpleHttpOptions {
  std::string ca_file;  // empty: the system's trust store
  platform::http::Timeouts timeouts = SimpleHttpTimeouts();
  // The clock of the caller's waits; null: the real one.
  platform::os::Clock* clock = nullptr;
  // Once set, a request ends at once with no status (a service that stops).
  std::shared_ptr<platform::os::Event> cancel;
};

// How long the caller waits beyond the exchange's own limit for the worker to
// tell the outcome, and for a cancelled worker to finish.
inline constexpr std::chrono::milliseconds kResponseGrace{5000};
inline constexpr std::chrono::milliseconds kCancelWait{5000};

// Every failure of the caller's steps throws kzr::exceptions::error with a
// code and one of the texts of simple_http_messages.h.
class SimpleHttp {
 public:
  // Throws for time-outs that are negative or without an overall limit, and
  // when the HTTP library cannot be used.
  explicit SimpleHttp(SimpleHttpOptions options = {});
  // Cancels a request still running and waits for it at most kCancelWait.
  ~SimpleHttp();
  SimpleHttp(const SimpleHttp&) = delete;
  SimpleHttp& operator=(const SimpleHttp&) = delete;

  // Posts `body` unchanged with the header lines of `headers` (separated by
  // CR LF; of two lines with one name the first counts). Returns the HTTP
  // status, or 0 when none was read (any failure of the exchange, or no answer
  // within its limit). One request at a time; a new one first ends the last.
  std::uint32_t Post(const HttpUrl& url, std::string_view body, std::wstring_view headers);

 private:
  struct Work;

  void EndWork() noexcept;
  platform::os::Clock& WaitClock() const;

  const SimpleHttpOptions options_;
  std::shared_ptr<Work> work_;  // the last request; shared with its worker
};

}  // namespace Veilpath

/*
 * Posts a request from a worker thread while the caller waits for the status. Post ends any
 * earlier request, builds and checks the new one, starts the worker and waits on the response
 * event. The worker runs the exchange, stores its outcome and then sets the events. Both threads
 * hold the same Work through shared pointers, so either may finish last. Faults found before the
 * exchange starts are thrown to the caller; faults of the exchange itself come back as status 0.
 */
#include "service/host/http/simple_http.h"

#include "kzr/base/win32_error.h"
#include "kzr/exceptions/exceptions.h"
#include "platform/http/winhttp_errors.h"
#include "platform/os/event.h"
#include "platform/os/thread.h"
#include "platform/os/utf8.h"
#include "platform/os/wait.h"
#include "service/host/http/simple_http_messages.h"

#include <algorithm>
#include <atomic>
#include <new>
#include <vector>

namespace Veilpath {
namespace {

namespace http = platform::http;
namespace message = simple_http_message;
using kzr::win32::kInvalidParameter;
using kzr::win32::kNotEnoughMemory;

constexpr std::uint16_t kDefaultPlainPort = 80;
constexpr std::uint16_t kDefaultSecurePort = 443;

// The WinHTTP number of an exchange's error.
std::uint32_t WinHttpNumber(std::error_code error) { return static_cast<std::uint32_t>(error.value()); }

[[noreturn]] void Fail(std::uint32_t code, const char* text) {
  // The text is passed as an argument, so a percent sign in it is not taken as a format.
  throw kzr::exceptions::error(static_cast<std::int32_t>(code), "%s", text);
}

// The lines of a CR LF separated header text; a line whose name came before is
// left out (it is only added when new).
std::vector<std::string> HeaderLines(std::wstring_view headers) {
  const std::string text = platform::os::Utf8FromWide(headers);
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start <= text.size()) {
    // The last line needs no CR LF, as a failed find is cut to the text's size. For "A: 1\r\nB:
    // 2", 10 characters long, the lines start at 0 and 6, and the next start, 12, ends the loop.
    const std::size_t end = std::min(text.find("\r\n", start), text.size());
    const std::string line = text.substr(start, end - start);
    start = end + 2;
    if (line.empty()) continue;
    const bool repeated =
        std::any_of(lines.begin(), lines.end(), [&](const std::string& kept) { return http::SameHeader(kept, line); });
    if (!repeated) lines.push_back(line);
  }
  return lines;
}

bool ValidTimeouts(const http::Timeouts& limits) {
  const auto negative = [](std::chrono::milliseconds value) { return value.count() < 0; };
  // Zero is allowed for the single steps, but the total must be positive because Post bases its
  // own wait on it.
  return !negative(limits.resolve) && !negative(limits.connect) && !negative(limits.send) &&
         !negative(limits.receive) && limits.total.count() > 0;
}

}  // namespace

// One request and its outcome, shared by the caller and the worker thread.
struct SimpleHttp::Work {
  http::Request request;
  // Ends the exchange at once; setting it is final.
  std::shared_ptr<platform::os::Event> cancel = platform::os::Event::Create(platform::os::ResetMode::kManual, false);
  // Post waits for this event, EndWork for the next one. Both are manual-reset, so a wait that
  // begins after the worker has finished still returns at once.
  std::shared_ptr<platform::os::Event> response = platform::os::Event::Create(platform::os::ResetMode::kManual, false);
  std::shared_ptr<platform::os::Event> done = platform::os::Event::Create(platform::os::ResetMode::kManual, false);
  std::atomic<std::uint32_t> result{0};  // the error that ended the work; 0: none
  std::atomic<std::uint32_t> status{0};

  void Run() noexcept {
    // Failures become a number in result instead of leaving the function, so that control still
    // reaches the two Set calls the waiters depend on.
    try {
      const http::Result outcome = http::Perform(request);
      status.store(outcome.ok() ? outcome.status : 0);
      result.store(WinHttpNumber(outcome.error));
    } catch (const std::bad_alloc&) {
      result.store(kNotEnoughMemory);
    } catch (const std::exception&) {
      result.store(WinHttpNumber(http::WinHttpError::kInternalError));
    }
    // Both values are stored before this event is set, so a caller it wakes reads the finished
    // outcome.
    response->Set();
    done->Set();
  }
};

http::Timeouts SimpleHttpTimeouts() {
  http::Timeouts limits;
  limits.resolve = std::chrono::milliseconds(0);
  limits.connect = std::chrono::milliseconds(30000);
  limits.send = std::chrono::milliseconds(15000);
  limits.receive = std::chrono::milliseconds(15000);
  limits.total = std::chrono::milliseconds(60000);
  return limits;
}

SimpleHttp::SimpleHttp(SimpleHttpOptions options) : options_(std::move(options)) {
  if (!http::Initialize()) Fail(WinHttpNumber(http::WinHttpError::kInternalError), message::kSession);
  // The options are const, so this one check holds for every later Post.
  if (!ValidTimeouts(options_.timeouts)) Fail(kInvalidParameter, message::kTimeouts);
}

SimpleHttp::~SimpleHttp() { EndWork(); }

platform::os::Clock& SimpleHttp::WaitClock() const {
  return options_.clock != nullptr ? *options_.clock : platform::os::RealClock::Instance();
}

void SimpleHttp::EndWork() noexcept {
  // Empty until a worker has been started, and again after each call, so repeated calls do
  // nothing.
  if (!work_) return;
  work_->cancel->Set();
  // The worker holds its own share of the work: giving up on it frees nothing under it.
  static_cast<void>(platform::os::WaitOne(work_->done, kCancelWait, WaitClock()));
  work_.reset();
}

std::uint32_t SimpleHttp::Post(const HttpUrl& url, std::string_view body, std::wstring_view headers) {
  EndWork();
  std::shared_ptr<Work> work;
  try {
    work = std::make_shared<Work>();
  } catch (const std::bad_alloc&) {
    Fail(kNotEnoughMemory, message::kEvents);
  }
  http::Request& request = work->request;
  request.verb = "POST";
  request.secure = url.scheme == "https";
  request.host = url.host;
  // An explicit port wins; without one, "https" gives 443 and any other scheme 80.
  request.port = url.port != 0 ? url.port : request.secure ? kDefaultSecurePort : kDefaultPlainPort;
  request.path = "/" + url.path + "?" + url.query;
  request.body = body;
  request.headers = HeaderLines(headers);
  request.user_agent = kSimpleHttpUserAgent;
  request.ca_file = options_.ca_file;
  request.timeouts = options_.timeouts;
  // Only the status is wanted; the answer's body is never read.
  request.status_only = true;
  request.cancel = work->cancel;

  // Checked on the caller's thread, where a bad request can still be thrown with the text of the
  // step that refused it. Once the worker runs, its errors only show as status 0.
  const http::Result refused = http::CheckRequest(request);
  switch (refused.failed_step) {
    case http::Step::kNone: break;
    case http::Step::kConnect: Fail(WinHttpNumber(refused.error), message::kConnection);
    case http::Step::kAddHeaders: Fail(WinHttpNumber(refused.error), message::kHeaders);
    default: Fail(WinHttpNumber(refused.error), message::kRequest);
  }

  platform::os::ThreadOptions thread;
  thread.name = "SimpleHttpWork";
  if (!platform::os::Thread::Start(
          [work] {
            work->Run();
            return 0U;
          },
          thread)) {
    Fail(kzr::win32::GetLastError(), message::kWorkItem);
  }
  // Set only once the worker runs. Had an earlier step thrown with this already set, EndWork would
  // wait its full limit for a done event that nobody sets.
  work_ = work;
  // The caller's cancellation ends the exchange, and with it this wait.
  platform::os::EventSubscription cancelled;
  if (options_.cancel) cancelled = options_.cancel->OnSet([work] { work->cancel->Set(); });

  // The exchange should reach its own limit first; with the default time-outs this wait lasts 60 s
  // plus 5 s, so 65 s at most.
  const auto wait = platform::os::WaitOne(work->response, options_.timeouts.total + kResponseGrace, WaitClock());
  if (wait.status == platform::os::WaitStatus::kFailed) Fail(kzr::win32::GetLastError(), message::kWait);
  if (wait.timed_out()) {
    // Only asks the worker to stop; the next Post or the destructor waits for it through EndWork.
    work->cancel->Set();
    return 0;
  }
  return work->result.load() == 0 ? work->status.load() : 0;
}

}  // namespace Veilpath

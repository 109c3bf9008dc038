#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace platform::os {
class Event;
}

namespace platform::http {

// Per-operation limits, as WinHTTP applies them by default. Zero means no limit.
// `resolve` covers the name look-up; `connect` the TCP connection and the TLS handshake;
// `send` and `receive` the longest pause while the request goes out and the answer comes in;
// `total` the whole exchange, so that a peer trickling bytes cannot hold it open.
struct Timeouts {
  std::chrono::milliseconds resolve{0};
  std::chrono::milliseconds connect{60000};
  std::chrono::milliseconds send{30000};
  std::chrono::milliseconds receive{30000};
  std::chrono::milliseconds total{0};
};

// One piece of an answer's body as it arrives.
struct BodyChunk {
  std::string_view bytes;
  std::uint64_t received = 0;  // body bytes so far, this chunk's included
  std::uint64_t total = 0;     // the announced length (Content-Length); 0 when none was announced
  std::uint32_t status = 0;    // the answer's HTTP status
};

// Takes each chunk of the body on the calling thread of Perform; false ends
// the exchange with kBodyRefused.
using BodySink = std::function<bool(const BodyChunk& chunk)>;

// One whole exchange: connect, send once, read the whole answer, close.
struct Request {
  std::string verb = "GET";
  std::string host;  // name or address literal, UTF-8
  std::uint16_t port = 0;
  std::string path = "/";  // sent as given
  std::string body;        // raw bytes, sent unchanged and without any added header
  bool secure = false;     // TLS 1.2 or later, peer and host verified
  std::string ca_file;     // PEM file of trusted roots; empty: the system's trust store
  Timeouts timeouts;
  std::string user_agent;  // empty: no User-Agent header
  // Header lines "Name: value" sent as given. Otherwise a request carries only Host,
  // User-Agent and Content-Length; a line here may also name Accept, Content-Type or Expect.
  std::vector<std::string> headers;
  // Ends the exchange once the final status line and headers are in; the body is not read.
  bool status_only = false;
  // Zero: the whole answer. Otherwise the exchange ends, successfully, once this many bytes
  // of the body arrived, and the answer holds no more than that.
  std::size_t answer_limit = 0;
  // Zero: no bound. Otherwise a longer answer fails with kAnswerTooLarge as soon as it
  // passes the bound (at once when its announced length does), so a hostile peer cannot
  // make the program hold it whole.
  std::size_t max_answer_bytes = 0;
  // Set: the body goes to the sink chunk by chunk and the Result's answer stays empty,
  // so an answer of any size costs no more memory than one chunk.
  BodySink body_sink;
  // Setting it ends the exchange at once with kOperationCancelled (also when set before),
  // also during a name look-up that never ends: the look-up finishes on a thread of its own.
  std::shared_ptr<platform::os::Event> cancel;
};

// The WinHTTP call whose failure a Result reports; the engine names it in its messages.
enum class Step {
  kNone,
  kValidate,  // refused before any network activity
  kOpen,
  kConnect,
  kOpenRequest,
  kAddHeaders,
  kSendRequest,         // name look-up, connection, TLS and the request itself
  kReceiveResponse,     // waiting for the status line and headers
  kQueryDataAvailable,  // waiting for more of the answer
  kReadData,            // the answer broke off before its end
};

// "WinHttpSendRequest" and so on; empty for kNone and kValidate.
std::string_view StepName(Step step) noexcept;

struct Result {
  std::string answer;                // the whole body, whatever the status; empty on error
  std::uint32_t status = 0;          // HTTP status of the final answer; 0 when none came
  std::vector<std::string> headers;  // the final answer's header lines, without line ends
  std::error_code error;             // WinHttpError (winhttp_errors.h); empty: success
  Step failed_step = Step::kNone;
  std::uint32_t secure_failure_flags = 0;  // secure_failure.h; 0 when the TLS peer was fine

  bool ok() const noexcept { return !error; }
};

// Called with the flag word when the server's certificate or TLS channel is refused,
// on the calling thread and before Perform returns.
using SecureFailureHook = std::function<void(std::uint32_t flags)>;

// Whether two header lines "Name: value" name the same header (names compare
// without regard to ASCII case).
bool SameHeader(std::string_view line, std::string_view other) noexcept;

// Makes the HTTP library ready for this process (once; later calls only report); false when
// it cannot be used.
bool Initialize() noexcept;

// The failure Perform would report for the request before any network activity, or success.
Result CheckRequest(const Request& request);

// Runs the request on its own connection (nothing is reused or shared). Never throws for
// network or server failures; they come back as the Result's error. The HTTP status is
// reported, not examined, and a redirect is never followed.
Result Perform(const Request& request, const SecureFailureHook& on_secure_failure = {});

}  // namespace platform::http

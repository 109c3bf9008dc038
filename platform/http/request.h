#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::http {

// Per-operation limits, as WinHTTP applies them by default. Zero means no limit.
// `resolve` covers the name look-up; `connect` the TCP connection and the TLS handshake;
// `send` and `receive` the longest pause while the request goes out and the answer comes in.
struct Timeouts {
  std::chrono::milliseconds resolve{0};
  std::chrono::milliseconds connect{60000};
  std::chrono::milliseconds send{30000};
  std::chrono::milliseconds receive{30000};
};

// One whole exchange: connect, send once, read the whole answer, close.
struct Request {
  std::string verb = "GET";
  std::string host;          // name or address literal, UTF-8
  std::uint16_t port = 0;
  std::string path = "/";    // sent as given
  std::string body;          // raw bytes, sent unchanged and without any added header
  bool secure = false;       // TLS 1.2 or later, peer and host verified
  std::string ca_file;       // PEM file of trusted roots; empty: the system's trust store
  Timeouts timeouts;
  std::string user_agent;    // empty: no User-Agent header
  std::vector<std::string> headers;  // further header lines ("Cookie: a=b"); no line breaks

  // Bounds for peers the program does not trust; zero means none. A longer
  // answer fails with kAnswerTooLarge, a longer exchange with kTimeout.
  std::size_t max_answer_bytes = 0;
  std::chrono::milliseconds total_timeout{0};
  // While it points to true the exchange stops (kOperationCancelled).
  const std::atomic<bool>* cancel = nullptr;
};

// The WinHTTP call whose failure a Result reports; the engine names it in its messages.
enum class Step {
  kNone,
  kValidate,            // refused before any network activity
  kOpen,
  kConnect,
  kOpenRequest,
  kSendRequest,         // name look-up, connection, TLS and the request itself
  kReceiveResponse,     // waiting for the status line and headers
  kQueryDataAvailable,  // waiting for more of the answer
  kReadData,            // the answer broke off before its end
};

// "WinHttpSendRequest" and so on; empty for kNone and kValidate.
std::string_view StepName(Step step) noexcept;

struct Result {
  std::string answer;                      // the whole body, whatever the status; empty on error
  long status = 0;                         // the HTTP status; 0 when no answer arrived
  std::vector<std::string> headers;        // the answer's header lines, without line ends
  std::uint32_t error = 0;                 // WinHTTP or Win32 number (winhttp_errors.h); 0: success
  Step failed_step = Step::kNone;
  std::uint32_t secure_failure_flags = 0;  // secure_failure.h; 0 when the TLS peer was fine

  bool ok() const noexcept { return error == 0; }
};

// Called with the flag word when the server's certificate or TLS channel is refused,
// on the calling thread and before Perform returns.
using SecureFailureHook = std::function<void(std::uint32_t flags)>;

// Runs the request on its own connection (nothing is reused or shared). Never throws for
// network or server failures; they come back as the Result's error. The HTTP status is not
// examined.
Result Perform(const Request& request, const SecureFailureHook& on_secure_failure = {});

}  // namespace platform::http

#pragma once

#include "platform/http/curl_handles.h"
#include "platform/http/request.h"

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

// Drives one configured easy handle to its end; internal to platform/http.
namespace platform::http::detail {

// Where an exchange stands, in the order it moves through them.
enum class Phase { kResolving, kConnecting, kSending, kAwaitingResponse, kReading };

// What the caller wants beyond the limits.
struct TransferOptions {
  std::size_t body_size = 0;
  bool status_only = false;                     // stop once the final headers are in
  std::size_t answer_limit = 0;                 // keep no more of the body; 0: all of it
  std::size_t max_answer_bytes = 0;             // a longer body fails the transfer; 0: no bound
  std::shared_ptr<platform::os::Event> cancel;  // setting it ends the transfer at once
  BodySink sink;                                // set: the body goes there, not into the answer
};

struct TransferOutcome {
  CURLcode code = CURLE_OK;
  bool timed_out = false;  // a limit of Timeouts ran out
  bool cancelled = false;
  bool out_of_memory = false;
  bool too_large = false;            // the body passed max_answer_bytes
  bool sink_refused = false;         // the sink refused a chunk
  long status = 0;                   // HTTP status of the last answer seen
  std::vector<std::string> headers;  // header lines of the last answer seen
  Phase phase = Phase::kResolving;   // where the exchange ended
  long verify_result = 0;            // OpenSSL's verdict on the peer certificate (X509_V_*)
  std::string answer;
};

// Runs the transfer under the limits. libcurl has only an overall time-out and a connect
// time-out that includes the name look-up, so the limits are kept here: the phase is
// followed through libcurl's callbacks and the wait for the sockets never outlasts the
// current phase's deadline or the whole exchange's. The write, header, progress,
// socket-option and pre-request callbacks of the handle are taken over; the body is
// appended in chunks of at most the handle's buffer size. A transfer stopped after the
// headers (status_only) ends with CURLE_OK.
TransferOutcome RunTransfer(EasyHandle easy, const Timeouts& limits, const TransferOptions& options);

}  // namespace platform::http::detail

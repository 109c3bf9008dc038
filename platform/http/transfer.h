#pragma once

#include "platform/http/curl_handles.h"
#include "platform/http/request.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

// Drives one configured easy handle to its end; internal to platform/http.
namespace platform::http::detail {

// Where an exchange stands, in the order it moves through them.
enum class Phase { kResolving, kConnecting, kSending, kAwaitingResponse, kReading };

// Whole-exchange bounds; zero means none.
struct TransferCaps {
  std::size_t max_answer_bytes = 0;
  std::chrono::milliseconds total_timeout{0};
  const std::atomic<bool>* cancel = nullptr;
};

struct TransferOutcome {
  CURLcode code = CURLE_OK;
  bool timed_out = false;  // a per-operation limit of Timeouts, or the total time, ran out
  bool out_of_memory = false;
  bool too_large = false;  // the answer passed max_answer_bytes
  bool cancelled = false;
  long status = 0;
  std::vector<std::string> headers;
  Phase phase = Phase::kResolving;  // where the exchange ended
  long verify_result = 0;           // OpenSSL's verdict on the peer certificate (X509_V_*)
  std::string answer;
};

// Runs the transfer under the per-operation limits. libcurl has only an overall time-out and
// a connect time-out that includes the name look-up, so the limits are kept here: the phase
// is followed through libcurl's callbacks and the wait for the sockets never outlasts the
// current phase's deadline. The write, header, progress, socket-option and pre-request
// callbacks of the handle are taken over; the body is appended in chunks of at most the
// handle's buffer size.
TransferOutcome RunTransfer(EasyHandle easy, const Timeouts& limits, std::size_t body_size,
                            const TransferCaps& caps = {});

}  // namespace platform::http::detail

#pragma once

#include "platform/http/curl_handles.h"
#include "platform/http/request.h"

#include <cstddef>
#include <memory>
#include <string>

// Drives one configured easy handle to its end; internal to platform/http.
namespace platform::http::detail {

// Where an exchange stands, in the order it moves through them.
enum class Phase { kResolving, kConnecting, kSending, kAwaitingResponse, kReading };

struct TransferOutcome {
  CURLcode code = CURLE_OK;
  bool timed_out = false;  // a per-operation limit of Timeouts ran out
  bool out_of_memory = false;
  bool cancelled = false;
  Phase phase = Phase::kResolving;  // where the exchange ended
  long verify_result = 0;           // OpenSSL's verdict on the peer certificate (X509_V_*)
  std::string answer;
};

// Runs the transfer under the per-operation limits. libcurl has only an overall time-out and
// a connect time-out that includes the name look-up, so the limits are kept here: the phase
// is followed through libcurl's callbacks and the wait for the sockets never outlasts the
// current phase's deadline. The write, header, progress, socket-option and pre-request
// callbacks of the handle are taken over; the body is appended in chunks of at most the
// handle's buffer size, and no more than `answer_limit` bytes of it are kept (0: no limit):
// reaching the limit ends the transfer successfully. Setting `cancel` ends it at once.
TransferOutcome RunTransfer(EasyHandle easy, const Timeouts& limits, std::size_t body_size,
                            std::size_t answer_limit = 0,
                            const std::shared_ptr<platform::os::Event>& cancel = nullptr);

}  // namespace platform::http::detail

#include "platform/http/transfer.h"

#include <algorithm>
#include <chrono>
#include <new>
#include <optional>
#include <string_view>

namespace platform::http::detail {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// The longest single wait for the sockets, so libcurl's own timers are served promptly.
constexpr milliseconds kMaxPoll{1000};
// Header lines kept of one answer; a peer may send more, they are not kept.
constexpr std::size_t kMaxHeaderLines = 200;

class PhaseTracker {
 public:
  PhaseTracker(const Timeouts& limits, std::size_t body_size, std::size_t max_answer, TransferOutcome& outcome)
      : limits_(limits),
        body_size_(static_cast<curl_off_t>(body_size)),
        max_answer_(max_answer),
        answer_(outcome.answer),
        headers_(outcome.headers) {}

  Phase phase() const noexcept { return phase_; }
  bool out_of_memory() const noexcept { return out_of_memory_; }
  bool too_large() const noexcept { return too_large_; }

  // Time left in the current phase; nullopt when it has no limit.
  std::optional<milliseconds> Remaining(Clock::time_point now) const {
    milliseconds limit{0};
    switch (phase_) {
      case Phase::kResolving: limit = limits_.resolve; break;
      case Phase::kConnecting: limit = limits_.connect; break;
      case Phase::kSending: limit = limits_.send; break;
      case Phase::kAwaitingResponse:
      case Phase::kReading: limit = limits_.receive; break;
    }
    if (limit.count() <= 0) {
      return std::nullopt;
    }
    // The look-up and connection have fixed budgets; sending and receiving may pause for
    // at most their limit.
    const bool whole_phase = phase_ == Phase::kResolving || phase_ == Phase::kConnecting;
    const Clock::time_point since = whole_phase ? phase_start_ : last_activity_;
    return std::chrono::duration_cast<milliseconds>(since + limit - now);
  }

  void Install(CURL* easy) {
    curl_easy_setopt(easy, CURLOPT_SOCKOPTFUNCTION, &PhaseTracker::OnSocket);
    curl_easy_setopt(easy, CURLOPT_SOCKOPTDATA, this);
    curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, &PhaseTracker::OnConnected);
    curl_easy_setopt(easy, CURLOPT_PREREQDATA, this);
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &PhaseTracker::OnProgress);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, this);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &PhaseTracker::OnHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &PhaseTracker::OnBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
  }

 private:
  void Enter(Phase next) {
    if (next > phase_) {
      phase_ = next;
      phase_start_ = last_activity_ = Clock::now();
    }
  }

  // A socket exists only once the name is resolved.
  static int OnSocket(void* self, curl_socket_t, curlsocktype) {
    static_cast<PhaseTracker*>(self)->Enter(Phase::kConnecting);
    return CURL_SOCKOPT_OK;
  }

  // Called once the connection (and TLS) stands, just before the request goes out.
  static int OnConnected(void* self, char*, char*, int, int) {
    static_cast<PhaseTracker*>(self)->Enter(Phase::kSending);
    return CURL_PREREQFUNC_OK;
  }

  static int OnProgress(void* data, curl_off_t, curl_off_t downloaded, curl_off_t,
                        curl_off_t uploaded) {
    auto& self = *static_cast<PhaseTracker*>(data);
    if (uploaded > self.uploaded_ || downloaded > self.downloaded_) {
      self.uploaded_ = uploaded;
      self.downloaded_ = downloaded;
      self.last_activity_ = Clock::now();
    }
    if (self.phase_ == Phase::kSending && uploaded >= self.body_size_) {
      self.Enter(Phase::kAwaitingResponse);
    }
    return 0;
  }

  static std::size_t OnHeader(char* bytes, std::size_t size, std::size_t count, void* data) {
    auto& self = *static_cast<PhaseTracker*>(data);
    self.Enter(Phase::kReading);
    self.last_activity_ = Clock::now();
    std::string_view line(bytes, size * count);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    // A new status line (after a redirect or "100 Continue") starts the list again.
    if (line.starts_with("HTTP/")) self.headers_.clear();
    if (!line.empty() && self.headers_.size() < kMaxHeaderLines) {
      try {
        self.headers_.emplace_back(line);
      } catch (const std::bad_alloc&) {
        self.out_of_memory_ = true;
        return 0;
      }
    }
    return size * count;
  }

  static std::size_t OnBody(char* bytes, std::size_t size, std::size_t count, void* data) {
    auto& self = *static_cast<PhaseTracker*>(data);
    const std::size_t length = size * count;
    if (self.max_answer_ != 0 && self.answer_.size() + length > self.max_answer_) {
      self.too_large_ = true;
      return 0;  // libcurl ends the transfer with a write error
    }
    try {
      self.answer_.append(bytes, length);
    } catch (const std::bad_alloc&) {
      self.out_of_memory_ = true;
      return 0;  // libcurl ends the transfer with a write error
    }
    self.Enter(Phase::kReading);
    self.last_activity_ = Clock::now();
    return length;
  }

  const Timeouts limits_;
  const curl_off_t body_size_;
  const std::size_t max_answer_;
  std::string& answer_;
  std::vector<std::string>& headers_;
  Phase phase_ = Phase::kResolving;
  Clock::time_point phase_start_ = Clock::now();
  Clock::time_point last_activity_ = phase_start_;
  curl_off_t uploaded_ = 0;
  curl_off_t downloaded_ = 0;
  bool out_of_memory_ = false;
  bool too_large_ = false;
};

std::optional<CURLcode> FinishedResult(CURLM* multi) {
  int left = 0;
  while (const CURLMsg* message = curl_multi_info_read(multi, &left)) {
    if (message->msg == CURLMSG_DONE) {
      return message->data.result;
    }
  }
  return std::nullopt;
}

}  // namespace

TransferOutcome RunTransfer(EasyHandle easy, const Timeouts& limits, std::size_t body_size,
                            const TransferCaps& caps) {
  TransferOutcome outcome;
  PhaseTracker tracker(limits, body_size, caps.max_answer_bytes, outcome);
  const Clock::time_point started = Clock::now();
  tracker.Install(easy.get());
  // Declared after the tracker: the handles are released while its callbacks are valid.
  const EasyHandle owned_easy = std::move(easy);
  const MultiHandle multi(curl_multi_init());
  if (!multi) {
    outcome.code = CURLE_OUT_OF_MEMORY;
    return outcome;
  }
  const MultiAttachment attachment(multi.get(), owned_easy.get());
  if (!attachment.attached()) {
    outcome.code = CURLE_FAILED_INIT;
    return outcome;
  }

  for (;;) {
    int running = 0;
    if (curl_multi_perform(multi.get(), &running) != CURLM_OK) {
      outcome.code = CURLE_FAILED_INIT;
      break;
    }
    if (const auto finished = FinishedResult(multi.get())) {
      outcome.code = *finished;
      break;
    }
    if (caps.cancel != nullptr && caps.cancel->load()) {
      outcome.cancelled = true;
      break;
    }
    const Clock::time_point now = Clock::now();
    auto remaining = tracker.Remaining(now);
    if (caps.total_timeout.count() > 0) {
      const auto total_left = std::chrono::duration_cast<milliseconds>(started + caps.total_timeout - now);
      if (!remaining || total_left < *remaining) remaining = total_left;
    }
    if (remaining && remaining->count() <= 0) {
      outcome.timed_out = true;
      break;
    }
    // A cancellable exchange looks at its flag at least every 100 ms.
    const milliseconds poll_bound = caps.cancel != nullptr ? milliseconds{100} : kMaxPoll;
    const milliseconds wait = remaining ? std::clamp(*remaining, milliseconds{1}, poll_bound) : poll_bound;
    if (curl_multi_poll(multi.get(), nullptr, 0, static_cast<int>(wait.count()), nullptr) !=
        CURLM_OK) {
      outcome.code = CURLE_FAILED_INIT;
      break;
    }
  }
  outcome.phase = tracker.phase();
  curl_easy_getinfo(owned_easy.get(), CURLINFO_SSL_VERIFYRESULT, &outcome.verify_result);
  curl_easy_getinfo(owned_easy.get(), CURLINFO_RESPONSE_CODE, &outcome.status);
  outcome.out_of_memory = tracker.out_of_memory();
  outcome.too_large = tracker.too_large();
  return outcome;
}

}  // namespace platform::http::detail

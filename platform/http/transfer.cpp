#include "platform/http/transfer.h"

#include "platform/os/event.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <new>
#include <optional>
#include <string_view>
#include <vector>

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
  PhaseTracker(CURL* easy, const Timeouts& limits, const TransferOptions& options, TransferOutcome& outcome)
      : easy_(easy),
        limits_(limits),
        body_size_(static_cast<curl_off_t>(options.body_size)),
        status_only_(options.status_only),
        answer_limit_(options.answer_limit),
        max_answer_(options.max_answer_bytes),
        sink_(options.sink),
        answer_(outcome.answer),
        headers_(outcome.headers) {}

  Phase phase() const noexcept { return phase_; }
  bool out_of_memory() const noexcept { return out_of_memory_; }
  bool stopped_after_headers() const noexcept { return stopped_after_headers_; }
  bool answer_limit_reached() const noexcept { return answer_limit_reached_; }
  bool too_large() const noexcept { return too_large_; }
  bool sink_refused() const noexcept { return sink_refused_; }

  // Time left in the current phase and the whole exchange; nullopt when neither has a limit.
  std::optional<milliseconds> Remaining(Clock::time_point now) const {
    const std::optional<milliseconds> phase = PhaseRemaining(now);
    if (limits_.total.count() <= 0) return phase;
    const milliseconds total = std::chrono::duration_cast<milliseconds>(start_ + limits_.total - now);
    return phase ? std::min(*phase, total) : total;
  }

  void Install() {
    curl_easy_setopt(easy_, CURLOPT_SOCKOPTFUNCTION, &PhaseTracker::OnSocket);
    curl_easy_setopt(easy_, CURLOPT_SOCKOPTDATA, this);
    curl_easy_setopt(easy_, CURLOPT_PREREQFUNCTION, &PhaseTracker::OnConnected);
    curl_easy_setopt(easy_, CURLOPT_PREREQDATA, this);
    curl_easy_setopt(easy_, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(easy_, CURLOPT_XFERINFOFUNCTION, &PhaseTracker::OnProgress);
    curl_easy_setopt(easy_, CURLOPT_XFERINFODATA, this);
    curl_easy_setopt(easy_, CURLOPT_HEADERFUNCTION, &PhaseTracker::OnHeader);
    curl_easy_setopt(easy_, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &PhaseTracker::OnBody);
    curl_easy_setopt(easy_, CURLOPT_WRITEDATA, this);
  }

 private:
  std::optional<milliseconds> PhaseRemaining(Clock::time_point now) const {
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

  static int OnProgress(void* data, curl_off_t, curl_off_t downloaded, curl_off_t, curl_off_t uploaded) {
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
    const std::size_t length = size * count;
    self.Enter(Phase::kReading);
    self.last_activity_ = Clock::now();
    const std::string_view line(bytes, length);
    if (!self.KeepHeader(line)) {
      self.out_of_memory_ = true;
      return 0;
    }
    if (self.status_only_ && (line == "\r\n" || line == "\n")) {
      // The blank line ends a header block; an informational (1xx) block is not the answer.
      long status = 0;
      curl_easy_getinfo(self.easy_, CURLINFO_RESPONSE_CODE, &status);
      if (status >= 200) {
        self.stopped_after_headers_ = true;
        return 0;  // libcurl ends the transfer here
      }
    }
    return length;
  }

  // False when memory ran out.
  bool KeepHeader(std::string_view line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    // A new status line (after "100 Continue" or a redirect) starts the list again.
    if (line.starts_with("HTTP/")) headers_.clear();
    if (line.empty() || headers_.size() >= kMaxHeaderLines) return true;
    try {
      headers_.emplace_back(line);
    } catch (const std::bad_alloc&) {
      return false;
    }
    return true;
  }

  static std::size_t OnBody(char* bytes, std::size_t size, std::size_t count, void* data) {
    auto& self = *static_cast<PhaseTracker*>(data);
    const std::size_t length = size * count;
    const curl_off_t announced = self.AnnouncedLength();
    const bool announced_too_large = self.max_answer_ != 0 && announced > static_cast<curl_off_t>(self.max_answer_);
    if (announced_too_large || (self.max_answer_ != 0 && self.received_ + length > self.max_answer_)) {
      self.too_large_ = true;
      return 0;  // libcurl ends the transfer with a write error
    }
    self.received_ += length;
    self.Enter(Phase::kReading);
    self.last_activity_ = Clock::now();
    if (self.sink_) return self.ToSink(std::string_view(bytes, length), announced) ? length : 0;
    std::size_t kept = length;
    if (self.answer_limit_ != 0) {
      kept = std::min(length, self.answer_limit_ - std::min(self.answer_limit_, self.answer_.size()));
    }
    try {
      self.answer_.append(bytes, kept);
    } catch (const std::bad_alloc&) {
      self.out_of_memory_ = true;
      return 0;  // libcurl ends the transfer with a write error
    }
    if (self.answer_limit_ != 0 && self.answer_.size() >= self.answer_limit_) {
      // Nothing more is read from the peer: the write error ends the transfer here.
      self.answer_limit_reached_ = true;
      return 0;
    }
    return length;
  }

  // The body's length as the answer announced it; -1 when it did not.
  curl_off_t AnnouncedLength() const {
    curl_off_t length = -1;
    if (curl_easy_getinfo(easy_, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK) return -1;
    return length;
  }

  bool ToSink(std::string_view bytes, curl_off_t announced) {
    long status = 0;
    curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &status);
    const BodyChunk chunk{.bytes = bytes,
                          .received = received_,
                          .total = announced > 0 ? static_cast<std::uint64_t>(announced) : 0,
                          .status = static_cast<std::uint32_t>(status)};
    if (sink_(chunk)) return true;
    sink_refused_ = true;
    return false;  // libcurl ends the transfer with a write error
  }

  CURL* const easy_;
  const Timeouts limits_;
  const curl_off_t body_size_;
  const bool status_only_;
  const std::size_t answer_limit_;
  const std::size_t max_answer_;
  const BodySink& sink_;
  std::string& answer_;
  std::vector<std::string>& headers_;
  Phase phase_ = Phase::kResolving;
  const Clock::time_point start_ = Clock::now();
  Clock::time_point phase_start_ = start_;
  Clock::time_point last_activity_ = phase_start_;
  curl_off_t uploaded_ = 0;
  curl_off_t downloaded_ = 0;
  std::uint64_t received_ = 0;  // body bytes taken so far
  bool out_of_memory_ = false;
  bool stopped_after_headers_ = false;
  bool answer_limit_reached_ = false;
  bool too_large_ = false;
  bool sink_refused_ = false;
};

// Wakes the transfer's wait for the sockets when the cancel event is set. The event's
// action may still run on another thread after the subscription ended, so it holds this
// shared state and finds the multi handle gone once the transfer is over.
class CancelWaker {
 public:
  CancelWaker(CURLM* multi, const std::shared_ptr<platform::os::Event>& cancel) : state_(std::make_shared<State>()) {
    state_->multi = multi;
    if (cancel) {
      subscription_ = cancel->OnSet([state = state_] {
        state->cancelled.store(true);
        const std::lock_guard lock(state->mutex);
        if (state->multi != nullptr) curl_multi_wakeup(state->multi);
      });
    }
  }
  ~CancelWaker() {
    subscription_.Reset();
    const std::lock_guard lock(state_->mutex);
    state_->multi = nullptr;
  }
  CancelWaker(const CancelWaker&) = delete;
  CancelWaker& operator=(const CancelWaker&) = delete;

  bool cancelled() const noexcept { return state_->cancelled.load(); }

 private:
  struct State {
    std::mutex mutex;
    CURLM* multi = nullptr;  // guarded by mutex
    std::atomic<bool> cancelled{false};
  };
  std::shared_ptr<State> state_;
  platform::os::EventSubscription subscription_;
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

TransferOutcome RunTransfer(EasyHandle easy, const Timeouts& limits, const TransferOptions& options) {
  TransferOutcome outcome;
  PhaseTracker tracker(easy.get(), limits, options, outcome);
  tracker.Install();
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

  // Declared after the multi handle: the waker lets go of it first.
  const CancelWaker waker(multi.get(), options.cancel);
  for (;;) {
    if (waker.cancelled()) {
      outcome.cancelled = true;
      break;
    }
    int running = 0;
    if (curl_multi_perform(multi.get(), &running) != CURLM_OK) {
      outcome.code = CURLE_FAILED_INIT;
      break;
    }
    if (const auto finished = FinishedResult(multi.get())) {
      const bool ended_early = tracker.stopped_after_headers() || tracker.answer_limit_reached();
      outcome.code = ended_early ? CURLE_OK : *finished;
      break;
    }
    const auto remaining = tracker.Remaining(Clock::now());
    if (remaining && remaining->count() <= 0) {
      outcome.timed_out = true;
      break;
    }
    const milliseconds wait = remaining ? std::clamp(*remaining, milliseconds{1}, kMaxPoll) : kMaxPoll;
    if (curl_multi_poll(multi.get(), nullptr, 0, static_cast<int>(wait.count()), nullptr) != CURLM_OK) {
      outcome.code = CURLE_FAILED_INIT;
      break;
    }
  }
  outcome.phase = tracker.phase();
  curl_easy_getinfo(owned_easy.get(), CURLINFO_SSL_VERIFYRESULT, &outcome.verify_result);
  curl_easy_getinfo(owned_easy.get(), CURLINFO_RESPONSE_CODE, &outcome.status);
  outcome.out_of_memory = tracker.out_of_memory();
  outcome.too_large = tracker.too_large();
  outcome.sink_refused = tracker.sink_refused();
  return outcome;
}

}  // namespace platform::http::detail

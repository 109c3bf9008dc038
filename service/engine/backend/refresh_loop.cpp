/*
 * Keeps the engine's status current by asking the back end for its initialisation information in
 * passes, on one thread, until a stop. ThreadRefreshCurrentStatus builds a loop object whose Run
 * does the once-only steps and then alternates Pass and Wait. Pass returns its failure or nothing,
 * HandleFailure turns a failure into a shown error and a kind of wait, and Wait decides through
 * pass_due_ whether its wake-up leads to another pass. Shared status is changed through the
 * engine, while the pacing state stays in the loop object and is touched by its own thread alone.
 */
#include "service/engine/backend/refresh_loop.h"

#include "kzr/base/win32_error.h"
#include "platform/http/secure_failure.h"
#include "platform/os/thread.h"
#include "platform/os/wait.h"
#include "service/engine/backend/failure.h"
#include "service/engine/backend/http_dns_proxy.h"
#include "service/engine/common/log_line.h"
#include "service/engine/common/service_log.h"
#include "service/engine/common/text_conversion.h"
#include "service/engine/core/environment.h"
#include "service/engine/core/result_codes.h"
#include "service/engine/core/veilpath_engine.h"
#include "service/engine/transport/backend_transport.h"

#include <array>
#include <chrono>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <utility>

namespace Veilpath {
namespace {

using platform::os::Milliseconds;
namespace secure_failure = platform::http::secure_failure;

constexpr Milliseconds kHourlyWait{3600000};
constexpr Milliseconds kRetryWait{10000};
constexpr Milliseconds kBackoffCeiling{600000};
constexpr std::int64_t kRedownloadInterval = 14400;  // seconds
// With hourly wakes, a pass begun at 0 s is repeated at the fourth: 10800 is not above 14400 - 120
// = 14280, but 14400 is. The slack keeps a wake that comes slightly early from costing another
// hour.
constexpr std::int64_t kRedownloadSlack = 120;       // seconds
constexpr std::size_t kRefreshIndex = 0;

// How the loop goes on after a failed pass.
enum class NextWait {
  kRetry,    // the short wait
  kBackoff,  // a wait twice the last, up to the ceiling
  kHourly,   // the long wait
  kEnd,      // the thread ends in StateError
};

// What a failed pass shows and how the loop waits next, by the pass's result.
struct FailureReaction {
  std::uint32_t code;
  std::optional<VpnError> error;  // none: the request set the error itself
  NextWait wait;
};

// ReactionTo takes the first entry whose code matches. kEnd belongs to kUnavailableInLocation
// alone, which is why Run can return that code whenever HandleFailure ends the loop.
constexpr std::array kFailureReactions{
    FailureReaction{ResultCode::kWinHttpTimeout, VpnError::ErrorHttps, NextWait::kBackoff},
    FailureReaction{ResultCode::kAnswerNotParsable, VpnError::ErrorInvalidResponseFromBackend, NextWait::kBackoff},
    FailureReaction{ResultCode::kAnswerEmpty, VpnError::ErrorZeroLengthDataFromBackend, NextWait::kBackoff},
    FailureReaction{ResultCode::kBackendError, VpnError::ErrorBackendErrorOccurred, NextWait::kBackoff},
    FailureReaction{ResultCode::kNoInternetConnectivity, VpnError::ErrorNoInternetConnection, NextWait::kRetry},
    FailureReaction{ResultCode::kConfigFileNotWritten, VpnError::ErrorOpenVpnConfigFileCreationFailed,
                    NextWait::kHourly},
    FailureReaction{ResultCode::kUserNotIdentified, std::nullopt, NextWait::kHourly},
    FailureReaction{ResultCode::kUnavailableInLocation, std::nullopt, NextWait::kEnd},
};
// Any other result.
constexpr FailureReaction kOtherFailure{0, VpnError::ErrorHttps, NextWait::kRetry};

FailureReaction ReactionTo(std::uint32_t code) {
  for (const auto& reaction : kFailureReactions) {
    if (reaction.code == code) return reaction;
  }
  return kOtherFailure;
}

// Runs a set-up step on a thread of its own that holds the engine; nothing
// waits for it but the engine's shutdown.
void StartDetached(const std::shared_ptr<VeilpathEngine>& engine, const std::function<void(VeilpathEngine&)>& step,
                   const char* name) {
  if (!step) return;
  // The lambda copies the shared pointer and the step, because the thread can outlive the
  // references passed in here.
  const auto thread = engine->StartOwnedThread(
      [engine, step] {
        step(*engine);
        return 0u;
      },
      name);
  // A thread that cannot be started is only reported; the loop goes on without that step.
  if (!thread) std::wcerr << L"CreateThread returned error: " << kzr::win32::GetLastError() << L"\n";
}

// Holds the configuration by reference, so it must outlive Run.
class RefreshLoop {
 public:
  RefreshLoop(std::shared_ptr<VeilpathEngine> engine, const BackendConfig& config,
              std::shared_ptr<platform::os::Event> shutdown)
      : engine_(std::move(engine)), config_(config), shutdown_(std::move(shutdown)) {}

  std::uint32_t Run() {
    if (const auto result = Start()) return *result;
    while (true) {
      if (pass_due_) {
        // A stop that came during a slow step ends the thread before the
        // next exchange with the back end, not after it.
        if (ShutdownSet()) return Ended();
        if (const auto failure = Pass()) {
          // A pass that the stop cut short is no failure of the back end.
          if (ShutdownSet()) return Ended();
          if (!HandleFailure(*failure)) return ResultCode::kUnavailableInLocation;
        } else if (first_good_pass_) {
          first_good_pass_ = false;
          // Returning 0 without Ended is enough here, because the good pass has just taken this
          // thread off the silenced ones.
          if (!SleepAfterServiceStarted()) return 0;
        }
      }
      if (!Wait()) return 0;
    }
  }

 private:
  // The once-only steps; a result when the thread ends there.
  std::optional<std::uint32_t> Start() {
    StartDetached(engine_, config_.Setup.DecideBlockOutsideDns, "DecideBlockDns");
    HttpDnsProxy(*engine_, config_.Remote, true, false);
    // Tested before the installation check, so that a stop during the proxy step ends the thread
    // with 0 and not in StateError.
    if (ShutdownSet()) return Ended();
    // An unset check counts as a failed one, whereas the other set-up steps are simply skipped
    // when unset.
    if (!config_.Setup.CheckInstallFiles || !config_.Setup.CheckInstallFiles()) {
      const auto missing = Failure(ResultCode::kInstallationFilesMissing, L"Veilpath directory or file is missing, ");
      missing.PrintException(std::wcerr);
      engine_->SetError(VpnError::ErrorMissingOpenVpnFiles, true);
      engine_->SetState(VpnState::StateError);
      return ResultCode::kInstallationFilesMissing;
    }
    if (config_.Setup.DisableTapAdapters) config_.Setup.DisableTapAdapters();
    Remember(engine_->GetStatus());
    return std::nullopt;
  }

  void Remember(const ServiceStatus& status) {
    previous_state_ = status.State;
    previous_error_ = status.Error;
  }

  // Empty after a good pass, else its failure.
  std::optional<VpnException> Pass() {
    const ServiceStatus before = engine_->GetStatus();
    // A series of identical failing passes logs only its first failure.
    if (!good_before_ && before.State == previous_state_ && before.Error == previous_error_) {
      AddSilencedThread(platform::os::CurrentThreadId());
    } else {
      RemoveSilencedThread(platform::os::CurrentThreadId());
    }
    Remember(before);
    // Taken before the exchange and for failing passes too, so the re-download interval counts
    // from the start of the latest attempt.
    last_pass_start_ = engine_->Now();

    IBackendClient& backend = *engine_->Backend();
    const std::uint32_t result = backend.getInitializationInfo();
    engine_->ChangeStatus(
        [now = engine_->Now()](ServiceStatus& status) {
          status.StatusTimeStamp = now;
          return false;
        },
        false);
    if (const std::string text = backend.StatusText(); !text.empty()) LogText(L"UULID=" + WidenBytes(text));
    // The translated code selects ErrorNoInternetConnection in kFailureReactions; the raw one has
    // no entry there and would show ErrorHttps through kOtherFailure.
    if (result == ResultCode::kWinHttpNameNotResolved) {
      return Failure(ResultCode::kNoInternetConnectivity,
                     L"no internet connectivity detected, GetInitializationInfo will be retried, ");
    }
    if (result == ResultCode::kConfigFileNotWritten) {
      return Failure(ResultCode::kConfigFileNotWritten, L"openvpn config file create failed, ");
    }
    if (result != ResultCode::kSuccess) {
      return Failure(result, L"license information and list of servers download failed, error: ");
    }

    RemoveSilencedThread(platform::os::CurrentThreadId());
    // Must come before good_before_ is set: only a good pass that ends a failing series repeats
    // the proxy step, which Start has already done for the first pass.
    if (!good_before_) HttpDnsProxy(*engine_, config_.Remote, true, false);
    good_before_ = true;
    EnterReady();
    // Requests raised up to this point count as served by this pass. An event left set would end
    // the next Wait at once and start another download.
    engine_->Events().RefreshStatusNow()->Reset();
    long_wait_ = true;
    pass_due_ = false;
    backend.ClearCachedRequest();
    StartDetached(engine_, config_.Setup.DetectGlobalIpv6, "DetectGlobalIpv6");
    return std::nullopt;
  }

  // Moves only StateInitializing and StateError to StateReady and keeps other states. The flag
  // carries the outcome out of the callback, so the auto-connect decision is made after
  // ChangeStatus has returned, and not again on later good passes that find StateReady.
  void EnterReady() {
    bool entered = false;
    engine_->ChangeStatus(
        [&entered](ServiceStatus& status) {
          if (status.State == VpnState::StateInitializing || status.State == VpnState::StateError) {
            status.State = VpnState::StateReady;
            status.Error = VpnError::ErrorNone;
            entered = true;
            return true;
          }
          // Ready with an old error: cleared without a word.
          if (status.State == VpnState::StateReady) status.Error = VpnError::ErrorNone;
          return false;
        },
        true);
    if (entered && engine_->GetStatus().OnUnsecuredWifi) engine_->AutoConnectDecision();
  }

  // False when the thread ends.
  bool HandleFailure(const VpnException& error) {
    error.PrintException(std::wcerr);
    const FailureReaction reaction = ReactionTo(ResultOf(error));
    if (reaction.error) engine_->SetError(*reaction.error, true);
    if (reaction.wait == NextWait::kEnd) engine_->SetState(VpnState::StateError);
    backoff_ = reaction.wait == NextWait::kBackoff;
    // Only StateInitializing becomes StateError in this step, so a failed re-download does not
    // overwrite a later state here.
    engine_->ChangeStatus(
        [](ServiceStatus& status) {
          if (status.State != VpnState::StateInitializing) return false;
          status.State = VpnState::StateError;
          return true;
        },
        true);
    // True for the first failure after a good pass and for the very first failure, as good_before_
    // starts true. Later failures of the series keep wait_, so that the back-off can grow.
    if (good_before_) {
      wait_ = kRetryWait;  // a new back-off series
      if (engine_->GetStatus().PublicAddress == 0) HttpDnsProxy(*engine_, config_.Remote, true, false);
    }
    good_before_ = false;
    if (reaction.wait == NextWait::kEnd) {
      RemoveSilencedThread(platform::os::CurrentThreadId());
      return false;
    }
    // After kHourly the pass is not repeated at the first wake: Wait works out pass_due_ from
    // last_pass_start_, so the repeat comes about four hours after the failed attempt unless a
    // refresh is requested.
    long_wait_ = reaction.wait == NextWait::kHourly;
    return true;
  }

  // The one sleep after the first good pass; false when the service stops.
  bool SleepAfterServiceStarted() {
    const std::int32_t seconds = ReadIntSetting(SettingId::WaitAfterServiceStarted);
    // Zero or a negative setting means no sleep. Waiting on the shutdown event lets a stop cut the
    // sleep short.
    if (seconds <= 0) return true;
    const auto sleep = std::chrono::duration_cast<Milliseconds>(std::chrono::seconds(seconds));
    return !platform::os::WaitOne(shutdown_, sleep, engine_->Clock()).signalled();
  }

  // The thread's result when it ends on ServiceShutdownEvent.
  static std::uint32_t Ended() {
    RemoveSilencedThread(platform::os::CurrentThreadId());
    return 0;
  }

  bool ShutdownSet() const { return platform::os::IsSignalledNow(shutdown_); }

  // False when the thread ends.
  bool Wait() {
    // Reading also clears the flags, so a certificate failure is judged once. An invalid CA or
    // certificate date replaces the short wait that HandleFailure chose with the long one.
    const std::uint32_t flags = ExchangeSecureFailureFlags(0);
    if ((flags & (secure_failure::kInvalidCa | secure_failure::kCertDateInvalid)) != 0) long_wait_ = true;
    if (long_wait_) redownload_interval_ = kRedownloadInterval;

    Milliseconds timeout = kHourlyWait;
    if (!long_wait_) {
      if (backoff_) {
        // Doubles before use and tests the ceiling first. From 10 s the waits are 20, 40, 80, 160,
        // 320 and 640 s; 320 is still below 600, and at 640 the doubling stops.
        if (wait_ < kBackoffCeiling) wait_ *= 2;
      } else {
        wait_ = kRetryWait;
      }
      timeout = wait_;
    }
    const auto wait =
        platform::os::WaitAny({engine_->Events().RefreshStatusNow(), shutdown_}, timeout, engine_->Clock());
    // A stop outranks a refresh request that came with it.
    if (wait.signalled() && wait.index == kRefreshIndex && !ShutdownSet()) {
      pass_due_ = true;
      return true;
    }
    // Anything but a timeout ends the thread here, including a refresh request that a stop has
    // outranked.
    if (!wait.timed_out()) {
      Ended();
      return false;
    }
    // After a short wait pass_due_ is still true from the failed pass, so the timeout alone brings
    // the retry.
    if (long_wait_) {
      pass_due_ =
          redownload_interval_ != 0 && engine_->Now() > last_pass_start_ + redownload_interval_ - kRedownloadSlack;
      if (pass_due_) redownload_interval_ = 0;
    }
    return true;
  }

  const std::shared_ptr<VeilpathEngine> engine_;
  const BackendConfig& config_;
  const std::shared_ptr<platform::os::Event> shutdown_;

  bool good_before_ = true;
  // Cleared by a good pass, or by an hourly wake that comes before the re-download is due.
  bool pass_due_ = true;
  std::int64_t last_pass_start_ = 0;
  bool long_wait_ = false;
  bool backoff_ = false;
  Milliseconds wait_ = kRetryWait;
  std::int64_t redownload_interval_ = 0;
  bool first_good_pass_ = true;
  VpnState previous_state_ = VpnState::StateInitializing;
  VpnError previous_error_ = VpnError::ErrorNone;
};

}  // namespace

std::uint32_t ThreadRefreshCurrentStatus(std::shared_ptr<VeilpathEngine> engine, const BackendConfig& config) {
  // Fetched while engine is still valid, since the pointer is moved into the loop below.
  auto shutdown = engine->Events().ServiceShutdownEvent();
  // Pass dereferences Backend() without a test of its own and relies on this one.
  if (!shutdown || engine->Backend() == nullptr) return 0;
  return RefreshLoop(std::move(engine), config, std::move(shutdown)).Run();
}

}  // namespace Veilpath

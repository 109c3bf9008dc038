/*
 * Turns WLAN notifications into reports about unsecured networks. WlanNotificationCallback filters
 * them and flips a process-wide flag, then DispatchWlanEvent cancels the previous dispatch and
 * starts a thread for the new one. That thread probes the network before it reports a connection,
 * but reports a disconnection at once. The destructor has to stop the source first, since no new
 * dispatch may start once the threads are being collected.
 */
#include "service/engine/wifi/wifi_watchdog.h"

#include "kzr/base/win32_error.h"
#include "platform/os/wait.h"
#include "service/engine/common/log_line.h"
#include "service/engine/common/vpn_exception.h"
#include "service/engine/core/engine_parts.h"
#include "service/engine/wifi/connectivity_probe.h"
#include "service/engine/wifi/ssid_text.h"

#include <cerrno>
#include <chrono>
#include <new>
#include <utility>

namespace Veilpath {

// The watchdog and each dispatch thread hold it by shared_ptr, so the last of them frees it. The
// fields are filled in the constructor before the source can deliver anything and are not
// reassigned afterwards, which is why reading them takes no lock.
struct WifiWatchdog::DispatchState {
  WifiWatchdogCallback Callback;
  EngineContext Engine;
  ProbeSettings Probe;
  // A report's cancel check and its call are made under it, so a report
  // never overtakes the one before it and a cancelled dispatch never reports.
  std::mutex ReportMutex;
};

namespace {

using platform::net::WlanNotification;
using platform::os::Milliseconds;

// 720 probes with 5000 ms between them come to about an hour (720 x 5 s = 3600 s) plus the time
// the probes take; after that the connection goes unreported.
constexpr int kMaxProbes = 720;
constexpr Milliseconds kProbeInterval{5000};

// Win32 numbers of the failures that have no errno of their own.
constexpr std::int32_t kProcedureNotFound = 127;
constexpr std::int32_t kServiceNotActive = 1062;

std::atomic<bool> on_unsecured_network{false};

std::int32_t Win32Code(const std::error_code& error) {
  // ESRCH in the system category is picked out before the general errno mapping, so that it comes
  // out as 1062.
  if (error.category() == std::system_category() && error.value() == ESRCH) return kServiceNotActive;
  return static_cast<std::int32_t>(kzr::win32::FromErrno(error.value()));
}

void Report(WifiWatchdog::DispatchState& state, const WifiWatchdogEvent& record,
            const std::shared_ptr<platform::os::Event>& cancel) {
  const std::lock_guard lock(state.ReportMutex);
  if (platform::os::IsSignalledNow(cancel)) return;
  state.Callback(record);
}

std::uint32_t WlanDispatchThread(const std::shared_ptr<WifiWatchdog::DispatchState>& state,
                                 const WifiWatchdogEvent& record, const std::shared_ptr<platform::os::Event>& cancel) {
  if (!state->Callback) return 0;
  // The engine's shutdown cancels the dispatch as a new notification would.
  platform::os::EventSubscription on_shutdown;
  if (state->Engine.ServiceShutdownEvent && cancel) {
    // Forwarding the shutdown into `cancel` lets the probe, the pause and the check in Report
    // watch a single event.
    on_shutdown = state->Engine.ServiceShutdownEvent->OnSet([cancel] { cancel->Set(); });
  }
  if (record.kind == WifiWatchdogEvent::kUnsecuredDisconnected) {
    Report(*state, record, cancel);
    return 0;
  }
  for (int probe = 0; probe < kMaxProbes; ++probe) {
    const bool reached = ConnectivityProbe(state->Probe, cancel);
    // A cancelled probe returns false just like an unreachable network, so the event itself is
    // asked before another pause begins.
    if (platform::os::IsSignalledNow(cancel)) break;
    if (reached) {
      Report(*state, record, cancel);
      break;
    }
    // `cancel` is null when creating the event ran out of memory; the pause is then a plain sleep
    // on the same clock.
    if (cancel) {
      if (platform::os::WaitOne(cancel, kProbeInterval, *state->Engine.Clock).signalled()) break;
    } else {
      state->Engine.Clock->SleepFor(kProbeInterval);
    }
  }
  return 0;
}

}  // namespace

bool OnUnsecuredNetwork() { return on_unsecured_network.load(); }

WifiWatchdog::WifiWatchdog(WifiWatchdogCallback callback, EngineContext engine, const WifiConfig& config)
    : dispatch_(std::make_shared<DispatchState>()) {
  dispatch_->Callback = std::move(callback);
  dispatch_->Engine = std::move(engine);
  dispatch_->Probe = config.Probe;
  // The probe loop and the notification handler use the clock without a null test, so a missing
  // one is replaced here.
  if (!dispatch_->Engine.Clock) dispatch_->Engine.Clock = SharedRealClock();
  // One watchdog at a time: a new one has reported nothing yet.
  on_unsecured_network.store(false);

  if (config.CreateSource) source_ = config.CreateSource();
  if (!source_) throw VpnException(kProcedureNotFound, L"Failed to load wlanapi.dll functions");
  if (const auto error = source_->Load()) throw VpnException(Win32Code(error), L"Failed to load wlanapi.dll");
  if (const auto error = source_->Open()) throw VpnException(Win32Code(error), L"Failed to open handle to WLAN");
  const auto handler = [this](const WlanNotification& notification) { WlanNotificationCallback(&notification); };
  // Registered last, when dispatch_ is complete, because a notification may arrive as soon as this
  // succeeds.
  if (const auto error = source_->Register(platform::net::kWlanSourceAcm | platform::net::kWlanSourceMsm, handler)) {
    throw VpnException(Win32Code(error), L"Failed to register WLAN notification");
  }
}

WifiWatchdog::~WifiWatchdog() {
  // Registers no source: no notification runs once this returned.
  source_->Unregister();
  source_.reset();

  std::vector<std::shared_ptr<platform::os::Thread>> threads;
  {
    const std::lock_guard lock(threads_mutex_);
    if (dispatch_cancel_event_) dispatch_cancel_event_->Set();
    threads.swap(dispatch_threads_);
  }
  const auto self = platform::os::CurrentThreadId();
  for (const auto& thread : threads) {
    // Waiting for its own thread would never end. The other threads are not waited for either: one
    // of them may be blocked on ReportMutex, which this thread holds while it is inside the
    // callback.
    if (thread->id() == self) return;
  }
  for (const auto& thread : threads) {
    platform::os::WaitOne(thread, platform::os::kInfinite, platform::os::RealClock::Instance());
  }
}

void WifiWatchdog::WlanNotificationCallback(const WlanNotification* data) {
  using platform::net::kWlanConnectionDataSize;
  if (data == nullptr || data->source != platform::net::kWlanSourceAcm) return;
  if (data->code == platform::net::kWlanConnectionComplete) {
    // While one unsecured network is on record, further connections are ignored: joining open
    // network A and then B with no disconnection between them dispatches just A.
    if (on_unsecured_network.load() || data->size < kWlanConnectionDataSize) return;
    if (data->reason != 0 || data->security_enabled) return;
    // Set when the join is seen, before any probe, so OnUnsecuredNetwork() is already true while
    // the dispatch is still trying to reach the internet.
    on_unsecured_network.store(true);
    last_event_kind_.store(WifiWatchdogEvent::kUnsecuredConnected);
    const auto now = std::chrono::system_clock::to_time_t(dispatch_->Engine.Clock->WallTime());
    DispatchWlanEvent({.kind = WifiWatchdogEvent::kUnsecuredConnected,
                       .time = static_cast<std::int64_t>(now),
                       .secured = 0,
                       .ssid = SsidText(data->ssid)});
  } else if (data->code == platform::net::kWlanDisconnected) {
    if (!on_unsecured_network.load() || data->size < kWlanConnectionDataSize || data->security_enabled) return;
    on_unsecured_network.store(false);
    last_event_kind_.store(WifiWatchdogEvent::kUnsecuredDisconnected);
    // This also cancels a connection dispatch that is still probing, so a short stay can produce a
    // disconnection report with no connection report before it.
    DispatchWlanEvent({.kind = WifiWatchdogEvent::kUnsecuredDisconnected, .secured = 0, .ssid = SsidText(data->ssid)});
  }
}

void WifiWatchdog::DispatchWlanEvent(WifiWatchdogEvent record) {
  const std::lock_guard lock(threads_mutex_);
  // The current dispatch stops at its next check; setting the event of one
  // that already ended is harmless.
  if (dispatch_cancel_event_) dispatch_cancel_event_->Set();
  std::shared_ptr<platform::os::Event> cancel;
  try {
    // Manual reset, because the same event is looked at several times: a wait would consume an
    // auto-reset one, and the next check would miss the cancellation.
    cancel = platform::os::Event::Create(platform::os::ResetMode::kManual, false);
  } catch (const std::bad_alloc&) {
    LogLine() << L"Failed to open DispatchThreadCancel event: " << kzr::win32::kNotEnoughMemory << LogEnd;
  }
  dispatch_cancel_event_ = cancel;
  // Finished threads are dropped here, so the list does not grow with each notification.
  std::erase_if(dispatch_threads_, [](const auto& thread) { return thread->ExitCode().has_value(); });
  auto thread = platform::os::Thread::Start(
      [state = dispatch_, record = std::move(record), cancel] { return WlanDispatchThread(state, record, cancel); },
      {.name = "WlanDispatch"});
  // A thread the system cannot give loses this report, as a failed probe would.
  if (thread) dispatch_threads_.push_back(std::move(thread));
}

}  // namespace Veilpath

#pragma once

#include "platform/os/clock.h"
#include "platform/os/thread.h"
#include "platform/os/wait.h"
#include "service/engine/core/engine_callbacks.h"
#include "service/engine/core/engine_parts.h"
#include "service/engine/core/event_block.h"
#include "service/engine/core/service_status.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace Veilpath {

// The engine core: the status record and its state machine, the events, the
// callback slots and the objects and threads started at start.
//
// The engine is shared-owned. Every engine thread holds a reference while it
// runs, and the WiFi watchdog holds it weakly, so no thread ever touches a
// freed engine, event or callback slot. A successful Shutdown has waited for
// every one of those threads and stopped the watchdog: afterwards nothing of
// the engine runs and no callback is raised.
class VeilpathEngine : public std::enable_shared_from_this<VeilpathEngine> {
  struct Key {};

 public:
  // Throws VpnException when a required event cannot be created.
  static std::shared_ptr<VeilpathEngine> Create(EngineParts parts);
  VeilpathEngine(Key, EngineParts parts);
  VeilpathEngine(const VeilpathEngine&) = delete;
  VeilpathEngine& operator=(const VeilpathEngine&) = delete;
  // Ends a connection still in place, then frees the connection object, the
  // back-end client and the watchdog.
  ~VeilpathEngine();

  // --- lifecycle (veilpath_engine_lifecycle.cpp, veilpath_engine_shutdown.cpp) ---

  // The back-end client, the connection object, the watchdog (a failure is
  // only reported) and OptimalLocationThread, in this order. Throws
  // VpnException.
  void Start();
  // Starts ThreadRefreshCurrentStatus; throws VpnException when it cannot.
  void StartRefreshThread();
  // After a failed start: lets the threads started so far end.
  void AbandonStart();
  // The first half of Shutdown, which ends what the engine waits on without
  // waiting itself: disconnects (OpenVPN is told to end, an attempt stops)
  // and sets ServiceShutdownEvent (which also ends every exchange with the
  // back end and the DNS proxy in progress). The disconnect runs at every
  // call, the event is set once until the Shutdown that follows; false when
  // the event was missing or already set. Never throws.
  bool BeginShutdown();
  // BeginShutdown (also when it ran: a connect may have come since), then
  // stops the watchdog and waits at most 3500 ms for the ping, refresh,
  // reader, connection and info threads and every thread started through
  // StartOwnedThread. True when they all ended; never throws. Only then may
  // the engine's owner let it go.
  bool Shutdown();
  // The threads that the last failed Shutdown left running.
  [[nodiscard]] platform::os::WaitList ThreadsLeftRunning() const;

  // Starts a thread that holds the engine and that nothing else waits for
  // (OptimalLocationThread, the refresh loop's set-up checks, the OpenVPN
  // control thread): Shutdown waits for it with the others. Null, with the
  // last error set, when the thread cannot be started or the shutdown began.
  std::shared_ptr<platform::os::Thread> StartOwnedThread(std::function<std::uint32_t()> procedure, const char* name);

  // Runs the back-end settings download (getSettings) on a thread started
  // through StartOwnedThread, so that Shutdown ends and waits for it; one
  // asked for while another runs shares that one's result. The result, or
  // what the download threw; invalid without a back-end client or when the
  // thread cannot be started.
  std::shared_future<std::uint32_t> ReloadBackendSettings();

  // Hands the request to the one ping thread, starting it when none runs; a
  // request it is working on is replaced (it stops before its next echo).
  // false (reported on the standard error stream) when the thread cannot be
  // started.
  bool StartPingThread(ServerList servers, PingMode mode);

  // --- status and state machine (veilpath_engine_status.cpp, OnConnectionEnded in
  // veilpath_engine_connection_ended.cpp) ---

  [[nodiscard]] ServiceStatus GetStatus() const;
  [[nodiscard]] VpnState State() const;

  // A change of named fields, made under StatusMutex. Returning true reports
  // it as UpdateStatus reports a new record: a settled state (Ready,
  // Connected) clears the error; a new state is logged and raises
  // StateChanged, a new non-zero error is logged and raises ErrorChanged,
  // then StatusChanged gets the changed record (the callbacks only when
  // `notify`). Returning false makes it a plain write. Returns the change's
  // own result.
  using StatusChange = std::function<bool(ServiceStatus& status)>;
  bool ChangeStatus(const StatusChange& change, bool notify);
  // Replaces the whole record; StatusChanged gets `record` as passed in.
  void UpdateStatus(const ServiceStatus& record, bool notify);
  // false when the state already was `state`.
  bool SetState(VpnState state);
  void SetError(VpnError error, bool notify);
  void SetServerList(ServerList servers);
  // An empty text changes nothing.
  void SetDnsServers(const std::string& dns_servers);
  // Stores a ping result in the listed entry with the same host name; throws
  // VpnException when there is none.
  void StorePingResult(const ServerEntry& server, std::int32_t ms);
  void RaiseToaster(ToasterKind kind, const std::wstring& text);
  // The clean-up after a connection ended (called by the connection threads).
  void OnConnectionEnded(bool raise_toaster);

  // --- unsecured WiFi (veilpath_engine_unsecured_wifi.cpp) ---

  void OnWifiWatchdogEvent(const WifiWatchdogEvent& event);
  void OnUnsecuredWiFiConnected(const std::wstring& name);
  void OnUnsecuredWiFiDisconnected();
  void AutoConnectDecision();

  // --- shared state of the engine parts ---

  [[nodiscard]] EventBlock& Events() { return events_; }
  [[nodiscard]] const CallbackSlots& Callbacks() const { return callbacks_; }
  [[nodiscard]] CallbackSlots& Callbacks() { return callbacks_; }
  [[nodiscard]] platform::os::Clock& Clock() const { return *clock_; }
  // The calendar time of the engine's clock.
  [[nodiscard]] std::int64_t Now() const;

  // Null when absent. Set by Start, before any engine thread runs.
  [[nodiscard]] IBackendClient* Backend() const { return backend_.get(); }
  [[nodiscard]] IOpenVpnStackProvider* Connection() const { return connection_.get(); }
  [[nodiscard]] IWifiWatchdog* Watchdog() const { return watchdog_.get(); }

  // The host has filled the callback slots (set through EngineRuntime).
  [[nodiscard]] bool CallbacksInstalled() const { return callbacks_installed_.load(); }
  void SetCallbacksInstalled(bool installed) { callbacks_installed_.store(installed); }

  [[nodiscard]] std::uint32_t RefreshThreadId() const { return refresh_thread_id_.load(); }
  [[nodiscard]] bool OnRefreshThread() const;
  [[nodiscard]] std::shared_ptr<platform::os::Thread> RefreshThread() const;
  [[nodiscard]] std::shared_ptr<platform::os::Thread> PingThread() const;

  [[nodiscard]] std::wstring LastUnsecuredSsid() const;
  void SetLastUnsecuredSsid(std::wstring ssid);

  // Owned by the OpenVPN output handling; cleared when a connection ends.
  [[nodiscard]] bool ReconnectPending() const { return reconnect_pending_.load(); }
  void SetReconnectPending(bool pending) { reconnect_pending_.store(pending); }

 private:
  struct StatusTransition {
    bool state_changed = false;
    VpnState state = VpnState::StateInitializing;
    bool error_raised = false;
    VpnError error = VpnError::ErrorNone;
  };

  // Runs `change` under StatusMutex; when it returns true, clears the error of
  // a settled state and tells what changed (and copies the record to `changed`).
  [[nodiscard]] std::optional<StatusTransition> Apply(const StatusChange& change, ServiceStatus* changed);
  // Logs and raises the callbacks of a transition, after the lock was released.
  void Report(const StatusTransition& transition, bool notify, const ServiceStatus& reported) const;

  void CreateWatchdog();
  std::shared_ptr<platform::os::Thread> StartEngineThread(const EngineThreadProcedure& procedure, const char* name,
                                                          bool suspended);
  // The ping thread's procedure: the request it was started with, then each
  // one that replaced it.
  std::uint32_t RunPingRequests(PingRequest request);
  // The request waiting for the ping thread; none (and the thread counts as
  // ended) when there is none.
  std::optional<PingRequest> NextPingRequest();
  // BeginShutdown's setting of the event; false when it was missing or already set.
  bool SignalShutdown();
  // The threads Shutdown waits for; no owned thread starts after this.
  platform::os::WaitList CollectThreadsForShutdown();
  // StartOwnedThread with threads_mutex_ held.
  std::shared_ptr<platform::os::Thread> StartOwnedThreadLocked(std::function<std::uint32_t()> procedure,
                                                               const char* name);

  const EngineParts parts_;
  const std::shared_ptr<platform::os::Clock> clock_;

  std::unique_ptr<IBackendClient> backend_;
  std::unique_ptr<IOpenVpnStackProvider> connection_;
  std::unique_ptr<IWifiWatchdog> watchdog_;

  EventBlock events_;
  CallbackSlots callbacks_;
  std::atomic<bool> callbacks_installed_{false};
  std::atomic<bool> reconnect_pending_{false};
  std::atomic<std::uint32_t> refresh_thread_id_{0};

  // StatusMutex. Recursive: a change may be made by code that already holds it.
  mutable std::recursive_mutex status_mutex_;
  ServiceStatus status_;              // guarded by status_mutex_
  std::wstring last_unsecured_ssid_;  // guarded by status_mutex_

  mutable std::mutex threads_mutex_;
  std::shared_ptr<platform::os::Thread> refresh_thread_;              // guarded by threads_mutex_
  std::shared_ptr<platform::os::Thread> ping_thread_;                 // guarded by threads_mutex_
  bool ping_thread_takes_requests_ = false;                           // guarded by threads_mutex_
  std::optional<PingRequest> next_ping_request_;                      // guarded by threads_mutex_
  std::shared_ptr<platform::os::Event> latest_ping_replaced_;         // guarded by threads_mutex_
  std::vector<std::shared_ptr<platform::os::Thread>> owned_threads_;  // guarded by threads_mutex_
  std::shared_future<std::uint32_t> settings_reload_;                 // guarded by threads_mutex_
  bool shutdown_began_ = false;                                       // guarded by threads_mutex_
  platform::os::WaitList threads_left_running_;                       // guarded by threads_mutex_

  std::mutex shutdown_mutex_;
  // What BeginShutdown found, until Shutdown goes on from it.
  std::optional<bool> shutdown_signalled_;  // guarded by shutdown_mutex_
};

}  // namespace Veilpath

#pragma once

#include "platform/os/overlapped_pipe.h"
#include "platform/os/process.h"
#include "platform/os/thread.h"
#include "service/engine/connection/connection_config.h"
#include "service/engine/core/connection_seam.h"
#include "service/engine/core/service_status.h"
#include "service/engine/setup/network_flags.h"
#include "service/engine/setup/openvpn_config_policy.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace Veilpath {

class VeilpathEngine;

// The engine's connection object: the OpenVPN credentials, the one
// connection slot, the OpenVPN process with its output pipe and the threads
// that serve them, and the flags through which OpenVPN's output tells how a
// connection ended. At most one connection attempt exists at a time.
//
// Every thread it starts holds the engine while it runs; nothing here ever
// waits for the thread it runs on, so the last reference to the engine may
// be dropped on any of them.
class OpenVpnStackProvider final : public IOpenVpnStackProvider {
 public:
  // How long OpenVPN may take to end once asked before it is killed, while
  // it has not brought the tunnel up. It ends in about 0.2 s; one still
  // running after this hangs in a name look-up, which no signal interrupts.
  static constexpr platform::os::Milliseconds kEndGrace{1500};
  // The same once the tunnel is up: OpenVPN then restores the routes it
  // changed, after telling the gateway it leaves for as many seconds as
  // explicit-exit-notify says (the configuration's check bounds them).
  // Still within the 3.5 s a shutdown waits.
  static constexpr platform::os::Milliseconds kConnectedEndGrace{3000};
  static_assert(kConnectedEndGrace >= std::chrono::seconds(kMaxExitNotifySeconds) + kEndGrace / 2);

  OpenVpnStackProvider(VeilpathEngine& engine, std::shared_ptr<const ConnectionConfig> config);
  OpenVpnStackProvider(const OpenVpnStackProvider&) = delete;
  OpenVpnStackProvider& operator=(const OpenVpnStackProvider&) = delete;
  // Closes the handles and ends a still running OpenVPN.
  ~OpenVpnStackProvider() override;

  // --- connection manager (connect_request.cpp, openvpn_stack_provider.cpp) ---
  bool BeginConnectToServer(std::int32_t server_id) override;
  bool BeginDisconnectFromServer() override;
  void StoreCredentials(OpenVpnCredentials credentials) override;
  [[nodiscard]] OpenVpnCredentials CopyCredentials() const;
  void ReleaseConnectionSlot() override;
  void CloseConnectionHandles() override;
  std::uint32_t terminateOpenVpnProcess() override;

  void SetStopReason(std::uint32_t reason) override { stop_reason_.store(reason); }
  [[nodiscard]] std::uint32_t StopReason() const { return stop_reason_.load(); }
  void SetAutoConnectMark(std::uint32_t mark) override { auto_connect_mark_.store(mark); }
  [[nodiscard]] std::uint32_t AutoConnectMark() const { return auto_connect_mark_.load(); }
  [[nodiscard]] bool RetryWithDynamicMethod() const override { return retry_with_dynamic_method_.load(); }
  void RestoreSavedDnsPolicy() override;

  [[nodiscard]] std::shared_ptr<platform::os::Thread> ReaderThread() const override;
  [[nodiscard]] std::shared_ptr<platform::os::Thread> ConnectionThread() const override;
  [[nodiscard]] std::shared_ptr<platform::os::Thread> InfoThread() const override;
  // Null when none runs.
  [[nodiscard]] std::shared_ptr<platform::os::Process> OpenVpnProcess() const;

  // BlockOutsideDns and HasGlobalIpv6, written by the refresh loop's threads.
  [[nodiscard]] NetworkFlags& Flags() { return flags_; }

  // The last failure OpenVPN's output revealed (0 when none).
  [[nodiscard]] std::uint32_t FailureCode() const;

 private:
  friend class ConnectionOutputActions;
  struct RecordedFailure {
    std::uint32_t code = 0;
    std::int64_t time = 0;
  };

  // --- connect_request.cpp ---
  enum class AttemptStart { kStarted, kSlotTaken, kFailed };
  // Takes the slot, sets ConnectKind and starts ThreadConnection for the
  // entry. A fresh attempt forgets an earlier attempt's stop request.
  AttemptStart StartAttempt(const ServerEntry& server, VpnConnectKind kind, bool fresh);
  // The retry of a connection whose IP helper method or DNS check failed:
  // the same server, with the dynamic method. Ends the connection when it
  // cannot start.
  void RetryConnection(const ServerEntry& server);
  // Sets the event OpenVPN exits on. `caller_request`: a disconnect asked
  // for from outside, which also stops an attempt that runs no OpenVPN yet.
  bool SignalDisconnect(bool caller_request);
  // The attempt holding the slot stops at its next step; it may still be in
  // StateReady (its driver check runs).
  void StopAttemptHoldingTheSlot();

  // --- connection_thread.cpp ---
  std::uint32_t ThreadConnection(const ServerEntry& server);
  void PrepareAttempt();
  void EndFailedAttempt(std::uint32_t code);
  void ThrowWhenStopped() const;
  [[nodiscard]] bool ServiceShutdownSet() const;

  // --- openvpn_runner.cpp ---
  bool RunOpenVpn(const ServerEntry& server);
  void PrepareShutdownEvent();
  void EndPreviousRun();
  void StartOpenVpn(const ServerEntry& server, VpnConnectionMethod method);
  void SaveAndSetDnsPolicy();
  void StartOvpnControlThread();
  void OvpnControlThread();

  // --- pipe_reader.cpp ---
  void ThreadReadFromOpenVpnPipe();
  std::uint32_t ReadFromVpnPipe(platform::os::OverlappedPipe& pipe);
  [[nodiscard]] std::uint32_t StoppedOutcome() const;

  // --- connection_outcome.cpp ---
  void OnTunnelUp();
  void OnReconnecting();
  void EndConnection(std::uint32_t outcome);
  void DecideError(std::uint32_t outcome);
  void MapConnectionFailure(bool ended_by_itself);
  void StartConnectionInfoThread();
  void ConnectionInfoThread();

  // Ends the OpenVPN process: SIGTERM, then SIGKILL once it still runs after
  // `grace`. 0, or the error of a failed signal.
  std::uint32_t EndOpenVpnProcess(platform::os::Milliseconds grace);

  void RecordFailure(std::uint32_t code, bool now);
  void ClearFailure();
  [[nodiscard]] RecordedFailure LastFailure() const;
  [[nodiscard]] std::shared_ptr<VeilpathEngine> HoldEngine() const;

  VeilpathEngine& engine_;
  const std::shared_ptr<const ConnectionConfig> config_;
  const ConnectionSteps& steps_;
  NetworkFlags flags_;

  // CredentialsMutex
  mutable std::mutex credentials_mutex_;
  OpenVpnCredentials credentials_;  // guarded by credentials_mutex_

  // SlotMutex
  mutable std::mutex slot_mutex_;
  std::shared_ptr<platform::os::Thread> connection_thread_;    // guarded by slot_mutex_: the connection slot
  ServerEntry attempt_server_;                                 // guarded by slot_mutex_
  VpnConnectKind attempt_kind_ = VpnConnectKind::ConnectNone;  // guarded by slot_mutex_

  mutable std::mutex handles_mutex_;
  std::shared_ptr<platform::os::Thread> reader_thread_;  // guarded by handles_mutex_
  std::shared_ptr<platform::os::Thread> info_thread_;    // guarded by handles_mutex_
  std::shared_ptr<platform::os::OverlappedPipe> pipe_;   // guarded by handles_mutex_: PipeHandle and ReadEvent
  std::shared_ptr<platform::os::Process> process_;       // guarded by handles_mutex_

  mutable std::mutex failure_mutex_;
  RecordedFailure failure_;  // guarded by failure_mutex_: FailureCode and FailureTime, one step

  std::atomic<bool> retry_with_dynamic_method_{false};
  std::atomic<std::uint32_t> auto_connect_mark_{0};
  std::atomic<std::uint32_t> stop_reason_{0};
  // A disconnect request came while the attempt ran no OpenVPN yet.
  std::atomic<bool> attempt_stop_requested_{false};
  // The running OpenVPN brought the tunnel up and is not reconnecting: it
  // gets kConnectedEndGrace to end.
  std::atomic<bool> tunnel_up_{false};
  std::atomic<std::uint32_t> saved_smart_name_resolution_{0};
  std::atomic<std::uint32_t> saved_parallel_a_and_aaaa_{0};
};

}  // namespace Veilpath

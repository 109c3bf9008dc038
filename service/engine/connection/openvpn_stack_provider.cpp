/*
 * Holds the state that the threads of one OpenVPN connection share, and brings that connection to
 * an end. Getters return copies taken under the mutex that guards the data, so a caller can wait
 * on a thread or process without holding a lock. A disconnect kills nothing: it leaves flags for
 * the attempt and sets the shutdown event, while forced ending goes through EndOpenVpnProcess.
 */
#include "service/engine/connection/openvpn_stack_provider.h"

#include "kzr/base/win32_error.h"
#include "platform/os/wait.h"
#include "service/engine/common/log_line.h"
#include "service/engine/common/vpn_exception.h"
#include "service/engine/core/result_codes.h"
#include "service/engine/core/veilpath_engine.h"

#include <chrono>
#include <utility>

namespace Veilpath {

// The config must not be null, as it is dereferenced here. steps_ refers into it and stays valid
// because config_ is declared first and keeps the object alive.
OpenVpnStackProvider::OpenVpnStackProvider(VeilpathEngine& engine, std::shared_ptr<const ConnectionConfig> config)
    : engine_(engine), config_(std::move(config)), steps_(config_->Steps) {}

OpenVpnStackProvider::~OpenVpnStackProvider() {
  CloseConnectionHandles();
  terminateOpenVpnProcess();
}

// Gives null, not an exception, once no shared_ptr owns the engine any more.
std::shared_ptr<VeilpathEngine> OpenVpnStackProvider::HoldEngine() const { return engine_.weak_from_this().lock(); }

void OpenVpnStackProvider::StoreCredentials(OpenVpnCredentials credentials) {
  const std::lock_guard lock(credentials_mutex_);
  credentials_ = std::move(credentials);
}

OpenVpnCredentials OpenVpnStackProvider::CopyCredentials() const {
  const std::lock_guard lock(credentials_mutex_);
  return credentials_;
}

void OpenVpnStackProvider::ReleaseConnectionSlot() {
  // Declared before the lock, so it is destroyed after the unlock: a last reference to the thread
  // is not dropped under slot_mutex_.
  std::shared_ptr<platform::os::Thread> released;
  const std::lock_guard lock(slot_mutex_);
  released.swap(connection_thread_);
}

void OpenVpnStackProvider::CloseConnectionHandles() {
  // Dropped outside the locks: the pipe's destructor ends its watcher.
  std::shared_ptr<platform::os::Thread> reader;
  std::shared_ptr<platform::os::Thread> info;
  std::shared_ptr<platform::os::OverlappedPipe> pipe;
  ReleaseConnectionSlot();
  const std::lock_guard lock(handles_mutex_);
  reader.swap(reader_thread_);
  info.swap(info_thread_);
  pipe.swap(pipe_);
}

std::uint32_t OpenVpnStackProvider::terminateOpenVpnProcess() { return EndOpenVpnProcess(kEndGrace); }

std::uint32_t OpenVpnStackProvider::EndOpenVpnProcess(platform::os::Milliseconds grace) {
  // Works on a copy, so handles_mutex_ stays free while Terminate waits out the grace period.
  const auto process = OpenVpnProcess();
  if (!process) return 0;
  // A process that already has an exit code is only forgotten below. After a failed Terminate
  // process_ stays set, so a later call can try again.
  if (!process->ExitCode() && !process->Terminate(grace, engine_.Clock())) {
    return kzr::win32::GetLastError();
  }
  const std::lock_guard lock(handles_mutex_);
  // A new process may have been stored while the lock was free; only the one ended here is
  // cleared.
  if (process_ == process) process_.reset();
  return 0;
}

void OpenVpnStackProvider::RestoreSavedDnsPolicy() {
  const bool block = flags_.BlockOutsideDns.load();
  // The exchange takes the saved value and marks it as not saved in one step, so of two concurrent
  // calls only one puts it back and a repeated call does nothing.
  const auto restore = [&](DnsPolicyValue which, std::atomic<std::uint32_t>& saved) {
    // A value that was never saved was never changed: nothing to put back.
    const std::uint32_t state = saved.exchange(kPolicyNotSaved);
    if (state != kPolicyNotSaved && steps_.SetDnsPolicyValue) steps_.SetDnsPolicyValue(which, state, block);
  };
  restore(DnsPolicyValue::kSmartNameResolution, saved_smart_name_resolution_);
  restore(DnsPolicyValue::kParallelAandAAAA, saved_parallel_a_and_aaaa_);
}

std::shared_ptr<platform::os::Thread> OpenVpnStackProvider::ReaderThread() const {
  const std::lock_guard lock(handles_mutex_);
  return reader_thread_;
}

std::shared_ptr<platform::os::Thread> OpenVpnStackProvider::ConnectionThread() const {
  const std::lock_guard lock(slot_mutex_);
  return connection_thread_;
}

void OpenVpnStackProvider::StopAttemptHoldingTheSlot() {
  // Under the slot's lock: a later attempt, which clears the request when it
  // takes the slot, is not stopped by this one.
  const std::lock_guard lock(slot_mutex_);
  if (connection_thread_) attempt_stop_requested_.store(true);
}

std::shared_ptr<platform::os::Thread> OpenVpnStackProvider::InfoThread() const {
  const std::lock_guard lock(handles_mutex_);
  return info_thread_;
}

std::shared_ptr<platform::os::Process> OpenVpnStackProvider::OpenVpnProcess() const {
  const std::lock_guard lock(handles_mutex_);
  return process_;
}

void OpenVpnStackProvider::RecordFailure(std::uint32_t code, bool now) {
  const std::lock_guard lock(failure_mutex_);
  failure_.code = code;
  // Without this, the new code stands beside the time of an earlier failure, or 0 if there was
  // none.
  if (now) failure_.time = engine_.Now();
}

void OpenVpnStackProvider::ClearFailure() {
  const std::lock_guard lock(failure_mutex_);
  failure_ = {};
}

OpenVpnStackProvider::RecordedFailure OpenVpnStackProvider::LastFailure() const {
  const std::lock_guard lock(failure_mutex_);
  return failure_;
}

std::uint32_t OpenVpnStackProvider::FailureCode() const { return LastFailure().code; }

bool OpenVpnStackProvider::BeginDisconnectFromServer() { return SignalDisconnect(true); }

bool OpenVpnStackProvider::SignalDisconnect(bool caller_request) {
  if (const auto& notice = engine_.Events().DisconnectNoticeEvent()) notice->Set();
  const VpnState state = engine_.State();
  LogText(L"Disconnect requested.");
  if (state == VpnState::StateConnecting) stop_reason_.store(StopReason::kEngine);
  // The OpenVPN shutdown event does not exist yet, or is reset before
  // OpenVPN starts: the attempt itself must see the request.
  if (caller_request) {
    if (state == VpnState::StateConnecting || state == VpnState::StateInstallingDriver) {
      attempt_stop_requested_.store(true);
    } else {
      StopAttemptHoldingTheSlot();
    }
  }
  // Other states have no event to set, yet the answer is true: in StateInstallingDriver a caller's
  // request has only raised attempt_stop_requested_, which the attempt must notice itself.
  if (state != VpnState::StateConnected && state != VpnState::StateConnecting) return true;
  try {
    const auto event = engine_.Events().QuorvVpnShutdownEvent();
    if (!event) {
      throw VpnException(static_cast<std::int32_t>(kzr::win32::kInvalidHandle),
                         L"BeginDisconnectFromServer: shutdown openvpn event - error: ");
    }
    // A second disconnect while the event is still set returns false, though the notice and flags
    // above were set again.
    if (platform::os::IsSignalledNow(event)) {
      throw VpnException(static_cast<std::int32_t>(ResultCode::kShutdownAlreadySignalled),
                         L"BeginDisconnectFromServer: openvpn shutdown event state: ");
    }
    event->Set();
    LogText(L"Disconnect request processed, shutdown event was set.");
    return true;
  } catch (const VpnException&) {
    return false;  // logged when raised
  }
}

}  // namespace Veilpath

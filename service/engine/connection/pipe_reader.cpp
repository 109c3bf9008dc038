#include "kzr/base/win32_error.h"
#include "platform/os/wait.h"
#include "service/engine/backend/failure.h"
#include "service/engine/common/vpn_exception.h"
#include "service/engine/connection/connection_codes.h"
#include "service/engine/connection/connection_output_actions.h"
#include "service/engine/connection/openvpn_stack_provider.h"
#include "service/engine/core/veilpath_engine.h"

#include <array>
#include <cstddef>
#include <memory>
#include <string_view>

namespace Veilpath {
namespace {

namespace win32 = kzr::win32;
using platform::os::Milliseconds;
using platform::os::ReadStatus;

constexpr std::size_t kReadSize = 1024;

// The wait list's order.
constexpr std::size_t kProcessIndex = 0;
constexpr std::size_t kServiceShutdownIndex = 2;

[[noreturn]] void ThrowMissing(const wchar_t* text) {
  throw VpnException(static_cast<std::int32_t>(win32::kInvalidHandle), text);
}

// Hands read bytes to the output handling; once a line stopped the
// connection, the rest is only logged.
class OutputHandling {
 public:
  explicit OutputHandling(OpenVpnStackProvider& connection) : acting_(connection) {}

  void Handle(std::string_view bytes) {
    if (keep_going_) {
      keep_going_ = HandleOpenVpnOutput(bytes, pending_, acting_);
    } else {
      HandleOpenVpnOutput(bytes, pending_, logging_);
    }
  }
  [[nodiscard]] bool KeepGoing() const { return keep_going_; }

 private:
  ConnectionOutputActions acting_;
  LogOnlyOutputActions logging_;
  std::wstring pending_;
  bool keep_going_ = true;
};

}  // namespace

void OpenVpnStackProvider::ThreadReadFromOpenVpnPipe() {
  std::shared_ptr<platform::os::OverlappedPipe> pipe;
  {
    const std::lock_guard lock(handles_mutex_);
    pipe = pipe_;
  }
  const std::uint32_t outcome = pipe ? ReadFromVpnPipe(*pipe) : ConnectionCode::kOpenVpnNotStarted;
  {
    // PipeHandle and ReadEvent are closed before the end is handled.
    std::shared_ptr<platform::os::OverlappedPipe> closed;
    const std::lock_guard lock(handles_mutex_);
    if (pipe_ == pipe) closed.swap(pipe_);
  }
  pipe.reset();
  EndConnection(outcome);
}

std::uint32_t OpenVpnStackProvider::StoppedOutcome() const {
  if (RetryWithDynamicMethod()) return ConnectionCode::kIpHelperMethodFailed;
  const std::uint32_t failure = LastFailure().code;
  return failure != 0 ? failure : ConnectionCode::kOpenVpnNotStarted;
}

std::uint32_t OpenVpnStackProvider::ReadFromVpnPipe(platform::os::OverlappedPipe& pipe) {
  OutputHandling output(*this);
  std::array<std::byte, kReadSize> buffer{};
  // Reads until nothing more is there; the status that stopped it.
  const auto read_available = [&]() -> ReadStatus {
    for (;;) {
      const auto read = pipe.Read(buffer);
      if (read.status != ReadStatus::kData) return read.status;
      output.Handle(std::string_view(reinterpret_cast<const char*>(buffer.data()), read.bytes));
    }
  };
  try {
    const auto process = OpenVpnProcess();
    const auto openvpn_shutdown = engine_.Events().QuorvVpnShutdownEvent();
    const auto service_shutdown = engine_.Events().ServiceShutdownEvent();
    if (!openvpn_shutdown) ThrowMissing(L"ReadFromVpnPipe: shutdown openvpn event - error: ");
    if (!process) ThrowMissing(L"ReadFromVpnPipe: openvpn process - error: ");
    // Gone means the service stops.
    if (!service_shutdown) throw VpnException(2, L"Shutdown event was set, ");
    const platform::os::WaitList objects{process, openvpn_shutdown, service_shutdown, pipe.ReadEvent()};
    // Once the output has ended only the process and the events are left to wait for.
    const platform::os::WaitList after_output{process, openvpn_shutdown, service_shutdown};

    bool output_open = true;
    bool ended_by_itself = false;
    for (;;) {
      if (output_open) {
        const ReadStatus status = read_available();
        if (status == ReadStatus::kFailed) {
          throw VpnException(static_cast<std::int32_t>(kzr::win32::GetLastError()), L"ReadFile returned error: ");
        }
        // The end of the output (a broken pipe) comes with the end of OpenVPN:
        // whether it ended by itself or was told to, the wait below tells.
        output_open = status != ReadStatus::kEndOfStream;
      }
      const auto wait =
          platform::os::WaitAny(output_open ? objects : after_output, platform::os::kInfinite, engine_.Clock());
      if (platform::os::IsSignalledNow(openvpn_shutdown)) break;
      if (!wait.signalled()) {
        throw VpnException(static_cast<std::int32_t>(kzr::win32::GetLastError()),
                           L"WaitForMultipleObjects returned error: ");
      }
      if (wait.index == kServiceShutdownIndex) throw VpnException(2, L"Shutdown event was set, ");
      if (wait.index == kProcessIndex) {
        // What OpenVPN printed before it ended may still be in the pipe: its
        // last lines (AUTH_FAILED, a fatal error) decide how it ended.
        if (output_open) read_available();
        if (platform::os::IsSignalledNow(openvpn_shutdown)) break;
        ended_by_itself = true;
        break;
      }
      // The OpenVPN shutdown event (reset since) or the read event: read again.
    }
    if (ended_by_itself) {
      return RetryWithDynamicMethod() ? ConnectionCode::kIpHelperMethodFailed : ConnectionCode::kOpenVpnEndedByItself;
    }
    if (output.KeepGoing()) {
      engine_.SetState(VpnState::StateDisconnecting);
      return LastFailure().code;
    }
    return StoppedOutcome();
  } catch (const VpnException& failure) {
    if (ResultOf(failure) == ConnectionCode::kDnsNotSet) return ConnectionCode::kDnsNotSet;
    return StoppedOutcome();
  }
}

}  // namespace Veilpath

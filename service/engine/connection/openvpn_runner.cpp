#include "kzr/base/win32_error.h"
#include "platform/os/named_events.h"
#include "platform/os/utf8.h"
#include "platform/os/wait.h"
#include "platform/tools/install_layout.h"
#include "service/engine/backend/failure.h"
#include "service/engine/common/log_line.h"
#include "service/engine/common/vpn_exception.h"
#include "service/engine/connection/connection_codes.h"
#include "service/engine/connection/openvpn_command_line.h"
#include "service/engine/connection/openvpn_stack_provider.h"
#include "service/engine/core/environment.h"
#include "service/engine/core/veilpath_engine.h"
#include "service/engine/setup/install_check.h"
#include "service/engine/setup/openvpn_config_policy.h"
#include "service/engine/setup/setup_folders.h"

#include <chrono>
#include <fstream>
#include <iterator>
#include <utility>

namespace Veilpath {
namespace {

namespace win32 = kzr::win32;
using platform::os::Milliseconds;

// An OpenVPN of an earlier run still holds the event: it gets this long to
// end before the adapters are taken down, and as long again after.
constexpr Milliseconds kEarlierRunWait{5000};
constexpr std::int32_t kDefaultMaxConnectionSeconds = 60;
constexpr std::int32_t kProcessWaitFailed = -1;

std::int32_t LastErrorCode() { return static_cast<std::int32_t>(kzr::win32::GetLastError()); }

std::wstring_view ConfigurationFileOf(VpnConnectionMethod method) {
  switch (method) {
    case VpnConnectionMethod::MethodIpHelperApi: LogText(L"using ip helper api"); return kIpApiConfigFile;
    case VpnConnectionMethod::MethodDynamic: LogText(L"using dynamic connection method"); return kDynamicConfigFile;
    default: throw VpnException(static_cast<std::int32_t>(win32::kInvalidParameter), L"no OpenVPN connection method: ");
  }
}

// OpenVPN (root) starts only on a file that is the engine's own form of an
// allowed configuration, as the writer leaves it.
void CheckConfiguration(const std::wstring& folder, std::wstring_view name) {
  std::ifstream file(platform::os::PathFromWide(folder + std::wstring(name)), std::ios::binary);
  if (!file)
    throw VpnException(static_cast<std::int32_t>(win32::kFileNotFound), L"OpenVPN configuration file missing: ");
  std::string text;
  text.resize(kMaxOpenVpnConfigBytes + 1);
  file.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<std::size_t>(file.gcount()));
  const CheckedOpenVpnConfig checked = CheckOpenVpnConfig(text);
  if (checked.refusal) {
    throw VpnException(static_cast<std::int32_t>(win32::kInvalidData),
                       OpenVpnConfigRefusalText(name, *checked.refusal));
  }
  if (checked.text != text) {
    throw VpnException(static_cast<std::int32_t>(win32::kInvalidData),
                       L"OpenVPN configuration " + std::wstring(name) + L" refused, the engine did not write it: ");
  }
}

}  // namespace

bool OpenVpnStackProvider::RunOpenVpn(const ServerEntry& server) {
  try {
    PrepareShutdownEvent();
    if (steps_.EnableTapAdapter) steps_.EnableTapAdapter();
    const VpnConnectionMethod method = engine_.GetStatus().ConnectionMethod;
    EndPreviousRun();
    StartOpenVpn(server, method);
    return true;
  } catch (const VpnException&) {
    return false;  // logged when raised; a started OpenVPN is ended by the next run or the shutdown
  }
}

void OpenVpnStackProvider::PrepareShutdownEvent() {
  const auto named = platform::os::CreateNamedEvent(kOpenVpnShutdownEventName, platform::os::ResetMode::kManual, false);
  if (!named.event) throw VpnException(LastErrorCode(), L"Cannot create OpenVpn shutdown event: ");
  engine_.Events().SetQuorvVpnShutdownEvent(named.event);
  // An OpenVPN left from an earlier run ends on it.
  named.event->Set();
  if (named.already_existed) {
    engine_.Clock().SleepFor(kEarlierRunWait);
    if (steps_.DisableTapAdapters) steps_.DisableTapAdapters();
    engine_.Clock().SleepFor(kEarlierRunWait);
  }
}

void OpenVpnStackProvider::EndPreviousRun() {
  if (const auto process = OpenVpnProcess(); process && !process->ExitCode()) terminateOpenVpnProcess();
  // Never the thread this runs on: the retry starts from the reader thread's end.
  const auto reader = ReaderThread();
  if (reader && reader->id() != platform::os::CurrentThreadId()) {
    if (!platform::os::WaitOne(reader, platform::os::kInfinite, engine_.Clock()).signalled()) {
      throw VpnException(kProcessWaitFailed, L"WaitForSingleObject returned with value: ");
    }
  }
}

void OpenVpnStackProvider::StartOpenVpn(const ServerEntry& server, VpnConnectionMethod method) {
  const std::wstring_view config_file = ConfigurationFileOf(method);
  const std::wstring openvpn_folder = OpenVpnFolder();
  const std::wstring files_folder = ConnectionFilesFolder();
  const std::wstring program = openvpn_folder + platform::tools::ProgramFileName(L"openvpn.exe");
  CheckConfiguration(files_folder, config_file);

  const OpenVpnCommandLineInput input{.config_file = files_folder + std::wstring(config_file),
                                      .files_folder = files_folder,
                                      .server = server,
                                      .cipher = ReadCipherFile(files_folder + L"ciph"),
                                      .block_outside_dns = flags_.BlockOutsideDns.load(),
                                      .verbose = ReadIntSetting(SettingId::DebugLogging) == 1};
  const OpenVpnCommandLine command_line = BuildOpenVpnCommandLine(input);
  if (input.block_outside_dns) LogText(L"blocking outside DNS traffic");
  const std::filesystem::path launcher = platform::os::PathFromWide(program);
  const platform::tools::OpenVpnStart start = steps_.PlanOpenVpnStart
                                                  ? steps_.PlanOpenVpnStart(launcher, command_line.arguments)
                                                  : platform::tools::OpenVpnStart{launcher, command_line.arguments};

  const auto shutdown_event = engine_.Events().QuorvVpnShutdownEvent();
  if (!shutdown_event) {
    throw VpnException(static_cast<std::int32_t>(win32::kInvalidHandle), L"Cannot create OpenVpn shutdown event: ");
  }
  shutdown_event->Reset();
  if (ServiceShutdownSet()) throw VpnException(0, L"Shutdown event was set");
  // A disconnect that came before the reset is not lost with it.
  ThrowWhenStopped();

  tunnel_up_.store(false);
  auto spawned = platform::os::Process::Spawn({.program = start.program,
                                               .arguments = start.arguments,
                                               .working_folder = platform::os::PathFromWide(openvpn_folder),
                                               .capture_output = true,
                                               .stop_event = shutdown_event});
  if (!spawned.process) throw VpnException(LastErrorCode(), L"CreateProcess returned error: ");
  {
    const std::lock_guard lock(handles_mutex_);
    process_ = spawned.process;
  }
  SaveAndSetDnsPolicy();
  StartOvpnControlThread();
  engine_.ChangeStatus(
      [&server](ServiceStatus& status) {
        status.CurrentServer = server;
        return true;
      },
      true);

  std::shared_ptr<platform::os::OverlappedPipe> pipe = platform::os::OverlappedPipe::Create(std::move(spawned.output));
  if (!pipe) throw VpnException(LastErrorCode(), L"CreateEvent returned event: ");
  {
    const std::lock_guard lock(handles_mutex_);
    pipe_ = pipe;
    reader_thread_.reset();
  }
  auto reader = platform::os::Thread::Start(
      [this, engine = HoldEngine()] {
        ThreadReadFromOpenVpnPipe();
        return 0u;
      },
      {.name = "ReadOpenVpnPipe"});
  const std::lock_guard lock(handles_mutex_);
  if (!reader) {
    pipe_.reset();
    throw VpnException(LastErrorCode(), L"CreateThread returned error: ");
  }
  reader_thread_ = std::move(reader);
}

void OpenVpnStackProvider::SaveAndSetDnsPolicy() {
  const bool block = flags_.BlockOutsideDns.load();
  const auto save_and_set = [&](DnsPolicyValue which, std::atomic<std::uint32_t>& saved) {
    if (steps_.SaveDnsPolicyValue) saved.store(steps_.SaveDnsPolicyValue(which));
    if (steps_.SetDnsPolicyValue) steps_.SetDnsPolicyValue(which, kPolicyWasOn, block);
  };
  save_and_set(DnsPolicyValue::kSmartNameResolution, saved_smart_name_resolution_);
  save_and_set(DnsPolicyValue::kParallelAandAAAA, saved_parallel_a_and_aaaa_);
}

void OpenVpnStackProvider::StartOvpnControlThread() {
  ClearFailure();
  engine_.Events().ConnectedEvent()->Reset();
  auto engine = HoldEngine();
  if (!engine) return;
  // Nothing waits for it but the engine's shutdown: it ends when the tunnel
  // comes up, the service stops or time runs out.
  if (!engine->StartOwnedThread(
          [this, engine] {
            OvpnControlThread();
            return 0u;
          },
          "OvpnControl")) {
    const VpnException failure(LastErrorCode(), L"CreateThread returned error: ");
  }
}

void OpenVpnStackProvider::OvpnControlThread() {
  LogText(L"OVPN control thread started");
  std::int32_t seconds = ReadIntSetting(SettingId::MaxConnectionTimeout);
  if (seconds <= 0) seconds = kDefaultMaxConnectionSeconds;
  const auto shutdown = engine_.Events().ServiceShutdownEvent();
  if (!shutdown) return;
  const auto wait = platform::os::WaitAny({shutdown, engine_.Events().ConnectedEvent()}, std::chrono::seconds(seconds),
                                          engine_.Clock());
  if (!wait.timed_out()) return;
  const VpnException elapsed(static_cast<std::int32_t>(ConnectionCode::kConnectionTimeout),
                             L"maximum OVPN connection timeout elapsed, ");
  {
    // A failure recorded in the last 5 seconds says more than the time-out.
    const std::lock_guard lock(failure_mutex_);
    if (failure_.code == 0 || failure_.time < engine_.Now() - 5) failure_.code = ConnectionCode::kConnectionTimeout;
  }
  stop_reason_.store(StopReason::kEngine);
  SignalDisconnect(false);
}

}  // namespace Veilpath

#include "service/host/crash/crash_handler.h"

#include "kzr/base/win32_error.h"
#include "platform/os/machine_context.h"
#include "platform/os/signal_stack.h"
#include "service/host/crash/crash_state.h"
#include "service/host/crash/crash_text.h"
#include "service/host/crash/exception_codes.h"

#include <execinfo.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>

namespace Veilpath {
namespace {

using crash::AppendCrashLogBytes;
using crash::CrashText;

constexpr std::array kCrashSignals{SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
// User ids from here on belong to people (Debian's UID_MIN).
constexpr uid_t kFirstPersonUid = 1000;

sigset_t CrashSignalSet() noexcept {
  sigset_t set;
  sigemptyset(&set);
  for (const int signal : kCrashSignals) sigaddset(&set, signal);
  return set;
}

std::uint32_t ExceptionCode(const ExceptionPointers& pointers) noexcept {
  return ExceptionCodeFromSignal(pointers.signal, pointers.info != nullptr ? pointers.info->si_code : 0);
}

// The instruction that faulted; the faulting data address when the context is missing.
std::uint64_t ExceptionAddress(const ExceptionPointers& pointers) noexcept {
  const std::uintptr_t instruction = platform::os::InstructionPointer(pointers.context);
  if (instruction != 0 || pointers.info == nullptr) return instruction;
  return reinterpret_cast<std::uintptr_t>(pointers.info->si_addr);
}

// Creates the missing folders of the path, each readable by its owner only.
void CreateFolderChain(const std::filesystem::path& folder) {
  std::filesystem::path partial;
  for (const auto& part : folder) {
    partial /= part;
    if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) return;
  }
}

// Waits in steps of 1 ms until `done` or the limit.
template <typename Condition>
void WaitUntil(Condition done, std::chrono::milliseconds limit) noexcept {
  constexpr timespec kStep{0, 1000000};
  for (auto waited = std::chrono::milliseconds(0); waited < limit; waited += std::chrono::milliseconds(1)) {
    if (done()) return;
    ::nanosleep(&kStep, nullptr);
  }
}

// Crashing threads let each other finish their lines before the process ends
// or is handed on: a later one waits for the report, the reporting one for
// the later ones' warnings.
void WaitForReport() noexcept {
  WaitUntil([] { return crash::State().report_finished.load(); }, kCrashReportWait);
}

void WaitForWarnings() noexcept {
  const crash::CrashState& state = crash::State();
  WaitUntil([&state] { return state.warnings_written.load() >= state.filter_calls.load() - 1; }, kCrashWarningWait);
}

// A fault inside a protected region of this thread goes back to it.
void ReturnToRecoveryPoint() noexcept {
  crash::CrashState& state = crash::State();
  crash::RecoveryPoint* const point = state.recovery.load();
  if (point != nullptr && state.recovery_thread.load() == ::gettid()) ::siglongjmp(point->jump, 1);
}

void OnCrashSignal(int signal, siginfo_t* info, void* context) {
  const int saved_errno = errno;
  ReturnToRecoveryPoint();
  const ExceptionPointers pointers{signal, info, context};
  static_cast<void>(TopLevelExceptionFilter(&pointers));
  // Hand on: with the default action restored, the signal raised here ends the
  // process as soon as the handler returns.
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  ::sigaction(signal, &fallback, nullptr);
  ::raise(signal);
  errno = saved_errno;
}

}  // namespace

namespace crash {

bool RunProtected(void (*work)(void* context), void* context) noexcept {
  CrashState& state = State();
  RecoveryPoint point;
  RecoveryPoint* const outer = state.recovery.load();
  const pid_t outer_thread = state.recovery_thread.load();
  if (::sigsetjmp(point.jump, 1) == 0) {
    const sigset_t crash_signals = CrashSignalSet();
    sigset_t previous;
    ::pthread_sigmask(SIG_UNBLOCK, &crash_signals, &previous);
    state.recovery_thread.store(::gettid());
    state.recovery.store(&point);
    work(context);
    state.recovery.store(outer);
    state.recovery_thread.store(outer_thread);
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return true;
  }
  // The jump restored the signal mask.
  state.recovery.store(outer);
  state.recovery_thread.store(outer_thread);
  return false;
}

}  // namespace crash

bool InstallCrashHandler(const std::filesystem::path& dumps_folder) {
  crash::CrashState& state = crash::State();
  if (state.handler_installed.exchange(true)) return false;
  CreateFolderChain(dumps_folder);
  const int folder = ::open(dumps_folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) return false;
  state.maps_fd.store(::open("/proc/self/maps", O_RDONLY | O_CLOEXEC));
  // The first backtrace loads the unwinder; inside the handler it must already be there.
  std::array<void*, 1> frame{};
  ::backtrace(frame.data(), 1);
  state.folder_fd.store(folder);
  std::atexit(SignalCrashEventAtExit);
  return InstallExceptionFilter();
}

bool InstallExceptionFilter() {
  crash::CrashState& state = crash::State();
  if (state.filter_installed.exchange(true)) return false;
  // The threads the platform starts bring their own; this one is the installing thread's.
  static const platform::os::AlternateSignalStack installing_thread_stack;
  struct sigaction action {};
  action.sa_sigaction = &OnCrashSignal;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  action.sa_mask = CrashSignalSet();
  for (const int signal : kCrashSignals) ::sigaction(signal, &action, nullptr);
  return true;
}

FilterResult TopLevelExceptionFilter(const ExceptionPointers* pointers) {
  crash::CrashState& state = crash::State();
  state.filter_calls.fetch_add(1);
  if (state.filter_entered.exchange(true)) {
    AppendCrashLogBytes("Warning: Multiple calls to TopLevelExceptionFilter detected.");
    state.warnings_written.fetch_add(1);
    WaitForReport();
  } else {
    auto report = [pointers] { GenerateExceptionReport(pointers); };
    if (!crash::RunProtected(report)) AppendCrashLogBytes("ERROR: GenerateCrashReport failed.");
    state.report_finished.store(true);
    WaitForWarnings();
  }
  if (!IsServiceAccount()) return FilterResult::kContinueSearch;
  AppendCrashLogBytes("System is shutting down or exception in service, exiting process now.\n");
  // An exit status keeps the low 8 bits of the code (5 for an access violation).
  const std::uint32_t code = pointers != nullptr ? ExceptionCode(*pointers) : exception_code::kFailFast;
  ::_exit(static_cast<int>(code & 0xFF));
}

std::int32_t GenerateExceptionReport(const ExceptionPointers* pointers) {
  crash::CrashState& state = crash::State();
  if (state.report_generated.exchange(true)) {
    AppendCrashLogBytes("Warning: Multiple calls to GenerateExceptionReport! Ignoring additional calls.");
    return -1;
  }
  crash::DebugOutput("Entering TopLevelExceptionFilter\n");
  if (pointers != nullptr) {
    CrashText line;
    line.Add("Unhandled exception: Address=").Hex(ExceptionAddress(*pointers));
    line.Add(" Code=").Hex(ExceptionCode(*pointers)).Add("\r\n");
    AppendCrashLogBytes(line.view());
  } else {
    AppendCrashLogBytes("* No exception info provided for GenerateCrashReport.");
  }
  // Read again after a fault cut the region short.
  volatile std::uint32_t result = kzr::win32::kGenFailure;
  auto write = [pointers, &result] {
    crash::DebugOutput("Writing minidump...\n");
    result = WriteMinidump(pointers);
    AppendCrashLogBytes("====================\r\n");
    if (result == 0) {
      AppendCrashLogBytes("Minidump saved successfully.");
    } else {
      CrashText line;
      line.Add("Minidump generation failed with error: ").Hex(result);
      AppendCrashLogBytes(line.view());
    }
  };
  if (!crash::RunProtected(write)) {
    crash::RemovePendingDump();
    AppendCrashLogBytes("ERROR: Failed to write minidump.");
  }
  return static_cast<std::int32_t>(result);
}

bool IsServiceAccount() { return ::geteuid() < kFirstPersonUid; }

}  // namespace Veilpath

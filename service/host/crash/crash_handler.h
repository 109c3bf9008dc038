#pragma once

#include <signal.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string_view>

// The crash handler both programs install early: when a thread faults
// (SIGSEGV, SIGBUS, SIGILL, SIGFPE) or aborts (SIGABRT) it appends a few lines
// to "crash.log" and writes a dump "unp<high><low>.mdmp" (dump_format.md) into
// the dumps folder, then ends a service process at once with the exception
// code, or hands an interactive program on to the signal's default action.
// Files are created readable by their owner only: a service's dump and log
// belong to root.
namespace Veilpath {

// A crash as the handler sees it: the signal, what the kernel told about it,
// and the machine context (ucontext_t) of the faulting thread.
struct ExceptionPointers {
  int signal = 0;
  const siginfo_t* info = nullptr;
  const void* context = nullptr;
};

enum class FilterResult {
  kContinueSearch,  // hand the crash on to the default action
};

// The handle the starting process hands down: exactly 10 characters of
// hexadecimal text ("0x0000000b"), the descriptor of a pipe or socket.
inline constexpr char kCrashSignalEventVariable[] = "KZR_CRASH_SIGNAL_EVENT";

// How long the exit routine waits, after signalling, to be ended by the
// process that asked for the signal.
inline constexpr std::chrono::milliseconds kCrashEventExitWait{10000};

// How long a second crashing thread waits for the first one's report before
// it ends or hands on the process, and the reporting thread for the warning
// of a thread that crashed meanwhile.
inline constexpr std::chrono::milliseconds kCrashReportWait{10000};
inline constexpr std::chrono::milliseconds kCrashWarningWait{1000};

// Error numbers of WriteMinidump beyond the file system's.
inline constexpr std::uint32_t kDumpWriterMissing = 120;

// Keeps the folder (created with its missing parents, 0700), opens it and
// installs the signal handlers. True when they are in place; false on a
// second call or when the folder cannot be opened (no handler then).
bool InstallCrashHandler(const std::filesystem::path& dumps_folder);

// The signal handlers, run on the crashing thread's alternate stack (the
// calling thread gets one here, every thread the platform starts has its own);
// false when already installed.
bool InstallExceptionFilter();

// What runs when a crash signal arrives. Does not return for a service.
FilterResult TopLevelExceptionFilter(const ExceptionPointers* pointers);

// Writes the log lines and the dump once per process; -1 on a later call,
// else WriteMinidump's result.
std::int32_t GenerateExceptionReport(const ExceptionPointers* pointers);

// 0, 120 without an installed handler, or the Win32 number of the failure.
std::uint32_t WriteMinidump(const ExceptionPointers* pointers);

// Appends the text to "crash.log" in one write (characters beyond ASCII as
// "?"); nothing without an installed handler.
void AppendCrashLog(std::wstring_view text);

// The process runs under root or a system account (a user id below 1000).
bool IsServiceAccount();

// The exit routine: signals the descriptor named by KZR_CRASH_SIGNAL_EVENT.
void SignalCrashEventAtExit();

// Writes one byte to the descriptor `value` names when it is exactly 10
// characters of hexadecimal text other than 0 and names a pipe or socket;
// then waits until the reader closes its end or `limit` has passed. False
// when nothing was signalled.
bool SignalCrashEvent(std::string_view value, std::chrono::milliseconds limit);

}  // namespace Veilpath

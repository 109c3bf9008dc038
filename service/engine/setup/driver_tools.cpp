/*
 * Installs, removes and looks for the TAP driver by running command-line tools and reading what
 * they print. RunDriverCommand starts a tool in the driver folder, collects its output under a
 * time limit and returns 0 or an error number; RaiseIfFailed turns that number back into an
 * exception for the install and uninstall routines. InstallDriver wraps the run in a temporary
 * change of the driver trust settings. The tool's exit code is not consulted there, so the printed
 * text decides whether the driver was installed.
 */
#include "service/engine/setup/driver_tools.h"

#include "kzr/base/win32_error.h"
#include "platform/os/process.h"
#include "platform/os/utf8.h"
#include "platform/tools/command_line.h"
#include "platform/tools/install_layout.h"
#include "platform/tools/tap_devices.h"
#include "service/engine/common/log_line.h"
#include "service/engine/common/text_conversion.h"
#include "service/engine/common/text_helpers.h"
#include "service/engine/common/vpn_exception.h"
#include "service/engine/setup/driver_install_policy.h"
#include "service/engine/setup/netsh_commands.h"
#include "service/engine/setup/setup_folders.h"

#include <array>
#include <chrono>

namespace Veilpath {
namespace {

namespace win32 = kzr::win32;

// A tool that has not finished by then is ended: the connection thread that
// waits for it must not hang for good.
constexpr auto kToolTimeLimit = std::chrono::minutes(2);
constexpr std::uint32_t kErrorTimeout = 1460;

// The command line is split into words here because the process is started with an argument list,
// not with one string.
std::vector<std::string> ArgumentVector(const std::wstring& arguments) {
  std::vector<std::string> vector;
  for (const auto& word : platform::tools::SplitCommandLine(std::wstring_view(arguments))) {
    vector.push_back(platform::os::Utf8FromWide(word));
  }
  return vector;
}

// Reads the tool's output in reads of 1024 bytes until every writer closed it.
void ReadChildOutput(platform::os::SpawnedProcess& child, std::wstring& output) {
  auto& clock = platform::os::RealClock::Instance();
  // One deadline covers all reads together. A tool that has printed for 90 seconds has 30 left,
  // however often it writes.
  const auto deadline = clock.Now() + kToolTimeLimit;
  std::array<std::byte, 1024> buffer{};
  for (;;) {
    // Clamped at zero, so that a deadline passed between two reads does not give a negative wait.
    const auto left = std::max(deadline - clock.Now(), platform::os::Milliseconds(0));
    const auto read = child.output.ReadFor(buffer, left);
    if (read.status == platform::os::ReadStatus::kEndOfStream) return;
    if (read.status == platform::os::ReadStatus::kData) {
      output += WidenBytes(std::string_view(reinterpret_cast<const char*>(buffer.data()), read.bytes));
      continue;
    }
    // The last error is taken at once, before a later call can replace it. A timeout has its own
    // fixed number instead.
    const std::uint32_t error =
        read.status == platform::os::ReadStatus::kTimeout ? kErrorTimeout : kzr::win32::GetLastError();
    // Only a timeout ends the tool here; after another read error this function leaves the process
    // to its owner.
    if (read.status == platform::os::ReadStatus::kTimeout) child.process->Terminate(std::chrono::seconds(1), clock);
    const VpnException read_failure(static_cast<std::int32_t>(error), L"ReadFile returned error: ");
    throw VpnException(static_cast<std::int32_t>(error), L"Failed to read response from pipe: ");
  }
}

// Raises a non-zero tool result with the caller's context.
void RaiseIfFailed(std::uint32_t result) {
  if (result != 0) throw VpnException(static_cast<std::int32_t>(result), L"RunDriverCommand returned error: ");
}

}  // namespace

std::uint32_t RunDriverCommand(const std::wstring& program, const std::wstring& arguments, std::wstring& output) {
  try {
    const std::wstring folder = DriverFolder();
    // Folder and file name are joined as plain text, so DriverFolder has to end with a separator.
    // The same folder is the tool's working folder.
    const std::wstring file = folder + platform::tools::ProgramFileName(program);
    platform::os::SpawnRequest request{.program = platform::os::PathFromWide(file),
                                       .arguments = ArgumentVector(arguments),
                                       .working_folder = platform::os::PathFromWide(folder)};
    auto child = platform::os::Process::Spawn(request);
    if (!child.process) {
      throw VpnException(static_cast<std::int32_t>(kzr::win32::GetLastError()), L"CreateProcess returned error: ");
    }
    // The tool is not waited for: its output ending is its end.
    ReadChildOutput(child, output);
    return 0;
  } catch (const VpnException& failure) {
    LogText(L"Failed to run driver command: " + program + arguments);
    // An exception with code 0 would look like success to the caller, so it is returned as a
    // general failure.
    return failure.Code == 0 ? win32::kGenFailure : static_cast<std::uint32_t>(failure.Code);
  }
}

// Takes a finished result instead of running the tool, so the reading of its output is separate
// from the search in GetDriverState. The exit code is tested first, because the output of a failed
// run is an error reason and not a device list.
DriverState DriverStateFrom(const platform::tools::ToolResult& found) {
  if (found.exit_code != platform::tools::kExitOk) {
    std::wstring reason = WidenBytes(found.output);
    while (!reason.empty() && reason.back() == L'\n') reason.pop_back();
    LogText(L"Veilpath driver state is unknown, error: " + reason);
    return kDriverStateUnknown;
  }
  // A search without a match also exits with kExitOk, so only this line of text tells an absent
  // driver from an installed one.
  if (HasLine(WidenBytes(found.output), kNoMatchingDevices)) {
    LogText(L"Veilpath driver is not installed");
    return kDriverNotInstalled;
  }
  LogText(L"Veilpath driver is installed");
  return kDriverInstalled;
}

DriverState GetDriverState() { return DriverStateFrom(platform::tools::FindDevices(platform::tools::kTapHardwareId)); }

bool InstallDriver() {
  DriverInstallPolicyGuard guard;
  const auto trust = MachineDriverTrust();
  // A false result does not stop the installation. The guard holds whatever was changed up to
  // then, for the resume step below.
  AllowQuorvSignedDriverInstallPolicy(guard, trust);
  bool installed = false;
  try {
    std::wstring output;
    RaiseIfFailed(RunDriverCommand(kAddTapTool, L"", output));
    LogText(L"TapInstall told us: " + output);
    // Result 0 only says that the output was read to its end, so success needs this line in the
    // text.
    if (HasLine(output, kDriversInstalled)) {
      LogText(L"Veilpath driver installed successfully");
      // Comes before the flag is set, so a VpnException from the renaming makes the function
      // return false.
      RenameTapAdapter();
      installed = true;
    } else {
      LogText(L"Veilpath driver installation failed");
    }
  } catch (const VpnException& failure) {
    LogText(L"Failed to run InstallDriver: " + failure.Message);
  }
  // Placed after the try block so that it runs after a success, a failed installation and a caught
  // VpnException alike.
  ResumeStandardDriverInstallPolicy(guard, trust);
  return installed;
}

// True means that the tool was started and its output read to the end. The output is logged and
// not examined, so a caller that must know whether the driver is gone has to ask GetDriverState.
bool UninstallDriver() {
  try {
    std::wstring output;
    RaiseIfFailed(RunDriverCommand(kDeleteAllTapTool, L"", output));
    LogText(L"Tap(un)Install told us: " + output);
    return true;
  } catch (const VpnException& failure) {
    LogText(L"Failed to run UninstallDriver: " + failure.Message);
    return false;
  }
}

}  // namespace Veilpath

/*
 * Gathers the folders, the build number and, when linked, the client id, then hands a single spawn
 * request to the starter it was given. The folder checks come first, so the service is not asked
 * when the launch cannot happen anyway.
 */
#include "client/app/services/crash_reporter.h"

#include "client/app/system/client_files.h"
#include "ipc/records.h"
#include "platform/os/utf8.h"

#include <string>

void LaunchCrashReporter(ClientSettings& settings, const ClientWords& words, ServiceLink& link,
                         std::int64_t dump_reporting, const ProgramStarter& start) {
  // The data folder is only a precondition here; its path is not passed on.
  if (settings.GetClientFolder(L"DataFolder").empty()) return;
  std::wstring program_folder;
  settings.Properties().Get(L"registry://LocalMachine/Veilpath/ProgramFolder", program_folder);
  const auto dumps = ClientDumpsFolder();
  if (program_folder.empty() || dumps.empty()) return;
  std::uint32_t build = 0;
  settings.Properties().Get(L"registry://LocalMachine/Veilpath/VersionBuild", build);

  platform::os::SpawnRequest request;
  request.program = platform::os::PathFromWide(program_folder) / "qvBugReport";
  // Flags and values are separate elements, so a dumps path with blanks stays one argument. Build
  // 1234 gives "1.0.1234".
  request.arguments = {"--product", "11", "--path", dumps.string(), "--version", "1.0." + std::to_string(build)};
  if (words.ServiceLinkState.load() == kLinked) {
    std::string guid;
    if (link.HasSession()) {
      auto status = ipc::ZeroRecord<ipc::ServiceStatusRecord>();
      if (link.SvcGetServiceStatus(status) == ServiceUnreachable) return;
      guid = ipc::GetNarrowText(status.ClientGuid);
    }
    request.arguments.insert(request.arguments.end(), {"--guid", guid});
  }
  if (dump_reporting != 0)
    request.arguments.insert(request.arguments.end(), {"--fraction", std::to_string(dump_reporting)});
  request.capture_output = false;
  // In a group of its own the uploader is spared signals sent to the client's group, such as
  // Ctrl+C in a terminal.
  request.new_process_group = true;
  static_cast<void>(start(request));
}

#include "client/app/system/client_crash_handler.h"

#include "service/host/crash/crash_handler.h"

#include <cstdlib>

std::filesystem::path ClientDumpsFolder() {
  if (const char* state = std::getenv("XDG_STATE_HOME"); state != nullptr && state[0] == '/') {
    return std::filesystem::path(state) / "veilpath" / "dumps";
  }
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
    return std::filesystem::path(home) / ".local" / "state" / "veilpath" / "dumps";
  }
  return {};
}

bool InstallClientCrashHandler(const std::wstring& data_folder) {
  if (data_folder.empty()) return false;
  const auto dumps = ClientDumpsFolder();
  return !dumps.empty() && Veilpath::InstallCrashHandler(dumps);
}

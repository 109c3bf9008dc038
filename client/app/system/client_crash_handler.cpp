#include "client/app/system/client_crash_handler.h"

#include "client/app/system/user_state_folder.h"
#include "service/host/crash/crash_handler.h"

std::filesystem::path ClientDumpsFolder() {
  const auto state = ClientStateFolder();
  return state.empty() ? state : state / "dumps";
}

bool InstallClientCrashHandler(const std::wstring& data_folder) {
  if (data_folder.empty()) return false;
  const auto dumps = ClientDumpsFolder();
  return !dumps.empty() && Veilpath::InstallCrashHandler(dumps);
}

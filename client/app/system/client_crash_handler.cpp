/*
 * Installs the shared crash handler when both folders are known; the data folder is merely tested,
 * and the dumps go to the user's own folder.
 */
#include "client/app/system/client_crash_handler.h"

#include "client/app/system/client_files.h"
#include "service/host/crash/crash_handler.h"

bool InstallClientCrashHandler(const std::wstring& data_folder) {
  if (data_folder.empty()) return false;
  const auto dumps = ClientDumpsFolder();
  return !dumps.empty() && Veilpath::InstallCrashHandler(dumps);
}

/*
 * Works out where the user's own files go and creates private folders. The path functions create
 * nothing: they join fixed names to a base folder from the environment, and an empty base stays
 * empty through the joins. MakePrivateFolders is the separate step that makes a folder exist.
 */
#include "client/app/system/client_files.h"

#include <sys/stat.h>

#include <cstdlib>

namespace {

// "$variable/veilpath", else "$HOME/<fallback>/veilpath".
std::filesystem::path ProductFolder(const char* variable, const char* fallback) {
  if (const char* base = std::getenv(variable); base != nullptr && base[0] == '/') {
    return std::filesystem::path(base) / "veilpath";
  }
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
    return std::filesystem::path(home) / fallback / "veilpath";
  }
  return {};
}

std::filesystem::path Below(const std::filesystem::path& folder, const std::filesystem::path& rest) {
  // Joining "dumps" to an empty path would give a relative path; keeping it empty lets callers
  // test for a missing base.
  return folder.empty() ? folder : folder / rest;
}

}  // namespace

std::filesystem::path ClientStateFolder() { return ProductFolder("XDG_STATE_HOME", ".local/state"); }

std::filesystem::path ClientDumpsFolder() { return Below(ClientStateFolder(), "dumps"); }

std::filesystem::path UiLogFile() { return Below(ClientStateFolder(), "log/UserInterface.log"); }

std::filesystem::path SignedConfigFile() {
  return Below(ProductFolder("XDG_CONFIG_HOME", ".config"), "config/veilpath.cfg");
}

bool MakePrivateFolders(const std::filesystem::path& folder) {
  if (folder.empty()) return false;
  std::filesystem::path made;
  // mkdir makes one level at a time, so the path is built from the top: "/", "/home", "/home/u"
  // and so on. Levels that exist make mkdir fail without harm, and the test at the end decides the
  // result.
  for (const auto& part : folder) {
    made /= part;
    ::mkdir(made.c_str(), 0700);
  }
  std::error_code error;
  return std::filesystem::is_directory(folder, error);
}

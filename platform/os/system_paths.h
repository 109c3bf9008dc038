#pragma once

#include <filesystem>

namespace platform::os {

// The system's fixed folders on Linux. The environment variable VEILPATH_ROOT,
// when set, prefixes every system folder so that tests run in a private tree.
struct SystemPaths {
  // Folder of the running executable (the install prefix holds it).
  static std::filesystem::path ProgramFolder();
  // /var/lib/veilpath: settings files, logs, connection files.
  static std::filesystem::path DataFolder();
  // /var/lib/veilpath/registry: the typed settings store.
  static std::filesystem::path RegistryFolder();
  // /run/veilpath: service socket and run state.
  static std::filesystem::path RunFolder();
  // VEILPATH_ROOT or "/" when unset.
  static std::filesystem::path Root();
};

}  // namespace platform::os

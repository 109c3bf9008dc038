/*
 * Builds the system folders on Root, which reads the environment anew on each call; nothing here
 * creates a folder or checks that it exists.
 */
#include "platform/os/system_paths.h"

#include <cstdlib>
#include <system_error>

namespace platform::os {

std::filesystem::path SystemPaths::Root() {
  const char* root = std::getenv("VEILPATH_ROOT");
  // An empty value counts as unset.
  if (root == nullptr || *root == '\0') return "/";
  return root;
}

std::filesystem::path SystemPaths::ProgramFolder() {
  std::error_code error;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return {};
  return self.parent_path();
}

// The right side must stay relative: an absolute path there would replace the root instead of
// extending it.
std::filesystem::path SystemPaths::DataFolder() { return Root() / "var/lib/veilpath"; }

std::filesystem::path SystemPaths::RegistryFolder() { return DataFolder() / "registry"; }

std::filesystem::path SystemPaths::RunFolder() { return Root() / "run/veilpath"; }

}  // namespace platform::os

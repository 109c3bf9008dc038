/*
 * Picks the state folder from the environment and takes absolute paths only: a relative
 * XDG_STATE_HOME is passed over and HOME is tried next.
 */
#include "client/app/system/user_state_folder.h"

#include <cstdlib>

std::filesystem::path ClientStateFolder() {
  if (const char* state = std::getenv("XDG_STATE_HOME"); state != nullptr && state[0] == '/') {
    return std::filesystem::path(state) / "veilpath";
  }
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
    return std::filesystem::path(home) / ".local" / "state" / "veilpath";
  }
  return {};
}

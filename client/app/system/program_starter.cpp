/*
 * Spawns the requested program and reduces the result to whether a process came back.
 */
#include "client/app/system/program_starter.h"

bool StartProgram(const platform::os::SpawnRequest& request) {
  return platform::os::Process::Spawn(request).process != nullptr;
}

#pragma once

#include "platform/os/process.h"

// Starting a program from an open descriptor (fexecve); internal to Process::Spawn.
namespace platform::os::detail {

// Forks a child that runs the request's program descriptor with these
// arguments and environment, its output on `output` (-1: the caller's).
// Returns 0 with the child's pid once it runs the program (its exec went
// through), else the errno value of the step that failed.
int SpawnFromDescriptor(const SpawnRequest& request, char* const* argv, char* const* envp, int output, int& pid);

}  // namespace platform::os::detail

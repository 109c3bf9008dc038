#pragma once

#include "platform/os/process.h"

#include <functional>

// Starts a program the client does not wait for (the crash-report uploader,
// a setup); true when it started. Tests hand in a recording fake.
using ProgramStarter = std::function<bool(const platform::os::SpawnRequest& request)>;

// The system's: Process::Spawn. The child is reaped when it ends.
bool StartProgram(const platform::os::SpawnRequest& request);

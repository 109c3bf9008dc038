#pragma once

#include "ipc/command_client.h"

#include <chrono>

// How long the client waits for the service: 1 s to connect, 5 s for a call,
// so that a mute service holds the UI thread 5 s at most.
inline constexpr ipc::SessionLimits kServiceCallLimits{std::chrono::milliseconds(1000),
                                                       std::chrono::milliseconds(5000)};

#pragma once

#include "ipc/command_client.h"

#include <filesystem>
#include <memory>
#include <system_error>

// Where the client finds the service and how long it waits for it: 1 s to
// connect, 5 s for a call, so that a mute service holds the UI thread 5 s at
// most.
inline constexpr ipc::SessionLimits kServiceCallLimits{std::chrono::milliseconds(1000),
                                                       std::chrono::milliseconds(5000)};

// Opens a session at the endpoint when the one who serves it is the owner of
// the endpoint's folder and that folder is writable by its owner alone (so
// nobody else could have put the socket there). A folder or peer that fails
// the check gives std::errc::permission_denied, and no session.
std::error_code OpenCheckedServiceSession(const std::filesystem::path& endpoint, const ipc::SessionLimits& limits,
                                          std::unique_ptr<ipc::ServiceSession>& out);

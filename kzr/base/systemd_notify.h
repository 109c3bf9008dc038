#pragma once

#include <string_view>

namespace kzr::base {

// Sends one notification ("READY=1", "STOPPING=1", "STATUS=...", lines joined
// with '\n') to the service manager's socket named by NOTIFY_SOCKET: a path,
// or '@' for the abstract namespace. 0 when sent or when NOTIFY_SOCKET is not
// set (not run by systemd); else a Win32 number.
int NotifyServiceManager(std::string_view message);

}  // namespace kzr::base

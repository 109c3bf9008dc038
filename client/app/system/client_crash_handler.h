#pragma once

#include <filesystem>
#include <string>

// The user's dumps folder: "$XDG_STATE_HOME/veilpath/dumps" (or
// "~/.local/state/veilpath/dumps"); empty without either. The data folder's
// dumps folder is the service's, which the user may not write.
std::filesystem::path ClientDumpsFolder();

// InstallClientCrashHandler: only when the data folder is known (a client of
// an installed service), the crash handler both programs share, writing into
// the user's dumps folder (made 0700). True when it is in place.
bool InstallClientCrashHandler(const std::wstring& data_folder);

#pragma once

#include <string>

// InstallClientCrashHandler: only when the data folder is known (a client of
// an installed service), the crash handler both programs share, writing into
// the user's dumps folder (ClientDumpsFolder, made 0700). True when it is in place.
bool InstallClientCrashHandler(const std::wstring& data_folder);

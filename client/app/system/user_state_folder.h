#pragma once

#include <filesystem>

// The user's own folder of the client's state: "$XDG_STATE_HOME/veilpath"
// (or "~/.local/state/veilpath"); empty without either. It holds the dumps
// and the embedded browser's files, which the client writes as the user.
std::filesystem::path ClientStateFolder();

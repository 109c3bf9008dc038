#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>

// Makes the user's client folder, "<root>/run/user/<uid>/veilpath" (where the
// single-instance lock, the show-window socket and the notification socket
// live), as the user's alone: created 0700 in the user's run folder, which
// must exist, be a real folder and be writable by the user or root alone; an
// existing one must be a real folder of the user (not a link) and loses any
// access of others. Empty when the folder is ready; else what is wrong,
// naming the folder.
std::string PrepareUserFolder(const std::filesystem::path& folder, uid_t uid);

#pragma once

#include <filesystem>

// The user's own files of the client, in the XDG base folders ("veilpath"
// below $XDG_STATE_HOME and $XDG_CONFIG_HOME, else ~/.local/state and
// ~/.config; a relative variable counts as none). Every path is empty when
// neither the variable nor HOME names an absolute folder. The data folder is
// root's: what the client writes goes here.

// "<state>/veilpath": the client's state, which the embedded browser's files
// share with the dumps and the log.
std::filesystem::path ClientStateFolder();
// "<state>/veilpath/dumps": the client's crash dumps.
std::filesystem::path ClientDumpsFolder();
// "<state>/veilpath/log/UserInterface.log": the client's log.
std::filesystem::path UiLogFile();
// "<config>/veilpath/config/veilpath.cfg": the downloaded signed
// configuration, its signature beside it ("veilpath.cfg.sig").
std::filesystem::path SignedConfigFile();

// Makes the folder and every missing one above it, each 0700 (as the XDG
// base folders are to be); an existing one stays as it is. False when the
// path is not a folder then.
bool MakePrivateFolders(const std::filesystem::path& folder);

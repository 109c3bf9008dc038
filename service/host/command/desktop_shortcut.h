#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace Veilpath {

inline constexpr char kShortcutFileName[] = "Quorv Veilpath.desktop";
inline constexpr char kClientProgramName[] = "Veilpath";

// The desktop folder that a user's XDG user-dirs file names
// (XDG_DESKTOP_DIR="$HOME/..." or an absolute path); none when it names none.
std::optional<std::filesystem::path> DesktopFolderFromUserDirs(std::string_view text,
                                                               const std::filesystem::path& home);

// A user's desktop folder: the one ~/.config/user-dirs.dirs names, else
// ~/Desktop; none for a user without a home.
std::optional<std::filesystem::path> UserDesktopFolder(uid_t uid);

// The desktop entry that starts the client from the program folder; empty
// for a folder that is not absolute or holds a control character.
std::string ClientDesktopEntry(std::wstring_view program_folder);

// Creates (or replaces) or removes the client's desktop entry in `desktop`,
// a folder of the user `uid`. The calling thread acts with that user's file
// identity (platform/os/thread_file_identity.h): it reaches the folder only
// when the user can, follows a link only as the user may, and the entry
// belongs to the user. A folder that belongs to anyone else is never
// written; a link to a folder of the user is that folder. Removing succeeds
// when there is nothing to remove; creating fails when the folder cannot be
// used or the entry cannot be written.
bool UpdateDesktopShortcut(bool create, std::wstring_view program_folder,
                           const std::optional<std::filesystem::path>& desktop, uid_t uid);

}  // namespace Veilpath

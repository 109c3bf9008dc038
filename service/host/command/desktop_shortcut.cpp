/*
 * Finds a user's desktop folder and creates or removes the client's desktop entry there. The
 * folder comes from the user-dirs text or, failing that, from a default below the home folder.
 * UpdateDesktopShortcut builds the entry text first, then opens the folder and checks its owner.
 * The later file operations are relative to that open descriptor, so they stay in the checked
 * folder even if its path changes meanwhile.
 */
#include "service/host/command/desktop_shortcut.h"

#include "platform/os/unique_fd.h"
#include "platform/os/utf8.h"
#include "platform/os/write_all.h"
#include "platform/registry/safe_file.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

namespace Veilpath {
namespace {

constexpr std::string_view kDesktopKey = "XDG_DESKTOP_DIR=";
constexpr std::string_view kHome = "$HOME";
constexpr std::size_t kMaxUserDirsFile = 64 * 1024;
constexpr mode_t kEntryMode = 0755;  // desktops start only entries marked executable

// Also drops a carriage return at the end, so that a line ending in CR LF still ends with its
// closing quote for the caller's test.
std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

// A desktop-entry string value: a backslash is written twice.
std::string DesktopString(std::string_view text) {
  std::string escaped;
  for (const char c : text) {
    if (c == '\\') escaped += '\\';
    escaped += c;
  }
  return escaped;
}

// A path as a double-quoted argument of Exec.
std::string QuotedExecArgument(std::string_view path) {
  std::string quoted = "\"";
  for (const char c : path) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    quoted += c;
  }
  // Two layers of escaping, and the order matters: first the quoting of the argument, then that of
  // the string value. A `$` in the path becomes `\$` and then `\\$`; a single backslash ends up as
  // four.
  return DesktopString(quoted + '"');
}

// The desktop folder, and only when `uid` owns the folder it leads to.
platform::os::UniqueFd OpenOwnedFolder(const std::filesystem::path& folder, uid_t uid) {
  platform::os::UniqueFd opened(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  struct stat info {};
  // The owner is read from the open descriptor, not from the path, so the folder checked is the
  // one used afterwards.
  if (!opened || ::fstat(opened.get(), &info) != 0 || info.st_uid != uid) return {};
  return opened;
}

bool WriteEntry(int folder, const std::string& entry) {
  const std::string temporary = platform::registry::TemporaryName(kShortcutFileName);
  // O_EXCL makes the call fail if the name is already taken, so an existing file is not opened or
  // cut short.
  const platform::os::UniqueFd file(
      ::openat(folder, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kEntryMode));
  if (!file) return false;
  // Each step runs only if the one before it succeeded. fchmod restores mode bits that the umask
  // removed at creation, and the rename comes last, so the final name gets only a complete entry
  // and replaces an older one in one step.
  const bool written = !platform::os::WriteAll(file.get(), entry) && ::fchmod(file.get(), kEntryMode) == 0 &&
                       ::renameat(folder, temporary.c_str(), folder, kShortcutFileName) == 0;
  if (!written) ::unlinkat(folder, temporary.c_str(), 0);
  return written;
}

}  // namespace

// The first line with the key decides: if its value is unusable the result is none, and later
// lines are not tried.
std::optional<std::filesystem::path> DesktopFolderFromUserDirs(std::string_view text,
                                                               const std::filesystem::path& home) {
  while (!text.empty()) {
    const auto end = text.find('\n');
    const std::string_view line = Trim(text.substr(0, end));
    // A last line without a line break leaves the text empty, which ends the loop.
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (!line.starts_with(kDesktopKey)) continue;
    std::string_view value = line.substr(kDesktopKey.size());
    // The length test keeps a lone quote from counting as both the opening and the closing one.
    if (value.size() < 2 || value.front() != '"' || value.back() != '"') return std::nullopt;
    value = value.substr(1, value.size() - 2);
    if (value.find_first_of("\"\\") != std::string_view::npos) return std::nullopt;
    if (value == kHome || value == "$HOME/") return home;
    // Drops the slash along with `$HOME`: `$HOME/Desk` gives `Desk`, which is joined to the home
    // folder. Joining `/Desk` would discard the home folder, as an absolute right side replaces
    // the left.
    if (value.starts_with("$HOME/")) return home / std::string(value.substr(kHome.size() + 1));
    if (value.starts_with('/')) return std::filesystem::path(std::string(value));
    return std::nullopt;
  }
  return std::nullopt;
}

std::optional<std::filesystem::path> UserDesktopFolder(uid_t uid) {
  passwd entry{};
  passwd* found = nullptr;
  std::vector<char> buffer(16384);
  // An unknown uid can return 0 with `found` left null, so both are tested. The strings of the
  // entry lie in `buffer`, which must live until the home path is copied.
  if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
      found->pw_dir == nullptr || found->pw_dir[0] != '/') {
    return std::nullopt;
  }
  const std::filesystem::path home(found->pw_dir);
  std::string user_dirs;
  // ReadWholeFile gives a false value on success. A file that cannot be read and one that names no
  // usable folder both lead to the default below.
  if (!platform::registry::ReadWholeFile(home / ".config/user-dirs.dirs", kMaxUserDirsFile, user_dirs)) {
    if (auto folder = DesktopFolderFromUserDirs(user_dirs, home)) return folder;
  }
  return home / "Desktop";
}

std::string ClientDesktopEntry(std::wstring_view program_folder) {
  std::string folder = platform::os::Utf8FromWide(program_folder);
  const bool control = std::any_of(folder.begin(), folder.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
  // A line break in the folder name would start a line of its own in the entry, so such a folder
  // gives an empty text, which UpdateDesktopShortcut treats as failure.
  if (folder.empty() || folder.front() != '/' || control) return {};
  if (folder.back() != '/') folder += '/';
  const std::string program = folder + kClientProgramName;
  return "[Desktop Entry]\nType=Application\nVersion=1.0\nName=Quorv Veilpath\nExec=" + QuotedExecArgument(program) +
         "\nPath=" + DesktopString(folder) + "\nIcon=" + DesktopString(program) + "\nTerminal=false\n";
}

bool UpdateDesktopShortcut(bool create, std::wstring_view program_folder,
                           const std::optional<std::filesystem::path>& desktop, uid_t uid) {
  if (!create) {
    if (!desktop) return true;
    const auto folder = OpenOwnedFolder(*desktop, uid);
    if (folder) ::unlinkat(folder.get(), kShortcutFileName, 0);
    return true;
  }
  const std::string entry = ClientDesktopEntry(program_folder);
  // Tested before the folder is opened, so a bad program folder leaves an existing shortcut as it
  // was.
  if (entry.empty() || !desktop) return false;
  const auto folder = OpenOwnedFolder(*desktop, uid);
  return folder && WriteEntry(folder.get(), entry);
}

}  // namespace Veilpath

/*
 * Reads, creates, locks and replaces files by name relative to an open folder descriptor, so later
 * steps stay in the folder that was opened even if its path is renamed. Reads pass through
 * OpenRegularAt, which checks what it opened, and ReadOpenFile, which bounds the size. A change
 * runs Lock, Read and Replace on one LockedFile. The lock belongs to an inode while Replace puts a
 * new inode under the name, so Lock has to compare the two before it reports success.
 */
#include "platform/registry/safe_file.h"

#include "platform/os/hex.h"
#include "platform/os/own_file.h"
#include "platform/os/write_all.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <memory>
#include <system_error>
#include <utility>

namespace platform::registry {
namespace {

// O_NOFOLLOW looks at the last path component only, which is why files are opened by bare name
// below a folder descriptor that was itself opened with it.
constexpr int kNoFollow = O_NOFOLLOW | O_CLOEXEC;

// Every call here may be cut short by a signal; retry it then.
template <typename Call>
auto RetryOnInterrupt(Call call) {
  for (;;) {
    const auto result = call();
    if (result >= 0 || errno != EINTR) return result;
  }
}

// Opens without blocking on a FIFO planted under the name; regular files only.
std::error_code OpenRegularAt(int folder, const std::string& name, int flags, mode_t mode, os::UniqueFd& out,
                              FileOwner owner = FileOwner::kAnyone) {
  os::UniqueFd file(
      RetryOnInterrupt([&] { return ::openat(folder, name.c_str(), flags | kNoFollow | O_NONBLOCK, mode); }));
  if (!file.valid()) return FileError(errno);
  // The check runs on the open descriptor, not on the name, so a file swapped in under the name
  // afterwards cannot change its result.
  if (auto error = os::CheckRegularFile(file.get(), owner == FileOwner::kUserOrRoot)) return error;
  out = std::move(file);
  return {};
}

// Creates the file with exactly `mode` (the umask may only have narrowed it at
// creation), or opens the one already there.
std::error_code CreateOrOpenAt(int folder, const std::string& name, mode_t mode, os::UniqueFd& out, FileOwner owner) {
  // O_EXCL tells a new file from an existing one: only the call that created the file goes on to
  // set its mode. A symbolic link under the name also gives EEXIST, and OpenRegularAt then refuses
  // it.
  os::UniqueFd file(RetryOnInterrupt(
      [&] { return ::openat(folder, name.c_str(), O_RDONLY | O_CREAT | O_EXCL | kNoFollow | O_NONBLOCK, mode); }));
  if (!file.valid()) {
    if (errno != EEXIST) return FileError(errno);
    return OpenRegularAt(folder, name, O_RDONLY, 0, out, owner);
  }
  // With a umask of 0077 a requested 0644 is created as 0600; this restores 0644.
  if (::fchmod(file.get(), mode) != 0) return FileError(errno);
  out = std::move(file);
  return {};
}

}  // namespace

std::error_code ReadOpenFile(int file, std::size_t limit, std::string& out) {
  // A file larger than the limit is not read at all.
  struct stat info {};
  if (::fstat(file, &info) != 0) return FileError(errno);
  // This refuses a big file early, but the size is only a snapshot; the check inside the loop
  // catches a file that grows while it is read.
  if (info.st_size > 0 && static_cast<std::uint64_t>(info.st_size) > limit) {
    return std::make_error_code(std::errc::file_too_large);
  }
  std::string content;
  std::array<char, 16384> buffer{};
  off_t offset = 0;
  for (;;) {
    // pread takes its own offset, so the read starts at byte 0 wherever the descriptor's position
    // stands and leaves that position alone.
    const ssize_t got = RetryOnInterrupt([&] { return ::pread(file, buffer.data(), buffer.size(), offset); });
    if (got < 0) return FileError(errno);
    if (got == 0) break;
    content.append(buffer.data(), static_cast<std::size_t>(got));
    if (content.size() > limit) return std::make_error_code(std::errc::file_too_large);
    offset += got;
  }
  out = std::move(content);
  return {};
}

// The 8 random bytes give the 16 digits that RemoveTemporaryFiles expects; change both together,
// or leftovers are no longer recognised.
std::string TemporaryName(const std::string& name, std::string_view mark) {
  std::array<std::uint8_t, 8> random{};
  if (::getrandom(random.data(), random.size(), 0) != static_cast<ssize_t>(random.size())) {
    random.fill(0);  // O_EXCL still keeps a clash from doing harm.
  }
  return "." + name + std::string(mark) + platform::os::HexFromBytes(random);
}

std::error_code FolderEntries(int folder, std::vector<std::string>& out) {
  out.clear();
  // Opening "." anew gives the listing its own read position; a duplicated descriptor would share
  // the caller's.
  os::UniqueFd listing_fd(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!listing_fd.valid()) return FileError(errno);
  // The listing owns its descriptor from here on.
  const std::unique_ptr<DIR, int (*)(DIR*)> listing(::fdopendir(listing_fd.get()), ::closedir);
  if (!listing) return FileError(errno);
  static_cast<void>(listing_fd.Release());
  while (const dirent* entry = ::readdir(listing.get())) {
    const std::string_view name(entry->d_name);
    if (name != "." && name != "..") out.emplace_back(name);
  }
  return {};
}

std::error_code RemoveTemporaryFiles(int folder, const std::string& name) {
  const std::string prefix = "." + name + ".tmp-";
  constexpr std::size_t kRandomDigits = 16;
  std::vector<std::string> entries;
  // The names are collected before the first unlink, so removals cannot disturb a directory walk
  // in progress.
  if (auto error = FolderEntries(folder, entries)) return error;
  std::error_code first_error;
  for (const auto& entry : entries) {
    // Prefix, exact length and digits must all match, so other hidden files stay. For "a.key" the
    // prefix ".a.key.tmp-" has 11 characters, and only names of 27 characters qualify.
    if (!entry.starts_with(prefix) || entry.size() != prefix.size() + kRandomDigits ||
        entry.find_first_not_of("0123456789abcdefABCDEF", prefix.size()) != std::string::npos) {
      continue;
    }
    // A file that is already gone counts as removed. Another failure is remembered, but the loop
    // still tries the remaining names.
    if (::unlinkat(folder, entry.c_str(), 0) != 0 && errno != ENOENT && !first_error) first_error = FileError(errno);
  }
  return first_error;
}

std::error_code FileError(int error) {
  // O_NOFOLLOW reports a symbolic link as ELOOP; it is refused like a denied access.
  return {error == ELOOP ? EACCES : error, std::system_category()};
}

std::error_code OpenFolder(const std::filesystem::path& folder, os::UniqueFd& out) {
  os::UniqueFd opened(RetryOnInterrupt([&] { return ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | kNoFollow); }));
  if (!opened.valid()) {
    // Saved first because lstat may overwrite errno.
    const int error = errno;
    struct stat info {};
    // With O_DIRECTORY a symbolic link may be reported as "not a folder".
    if (::lstat(folder.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
      return std::make_error_code(std::errc::permission_denied);
    }
    // A missing folder becomes ENOTDIR so that callers can tell it from a missing file, which
    // stays ENOENT.
    return FileError(error == ENOENT ? ENOTDIR : error);
  }
  out = std::move(opened);
  return {};
}

std::error_code OpenOrCreateFolder(const std::filesystem::path& folder, mode_t mode, os::UniqueFd& out) {
  // An error_code is false on success, so this returns when the folder already opens; its mode is
  // then left as it is.
  if (!OpenFolder(folder, out)) return {};
  std::error_code error;
  if (folder.has_parent_path()) std::filesystem::create_directories(folder.parent_path(), error);
  // EEXIST is accepted because another process may have created the folder in between; the
  // OpenFolder below still decides whether it is a folder and not a link. A failure to create the
  // parents shows up here as the mkdir error.
  if (::mkdir(folder.c_str(), mode) != 0 && errno != EEXIST) return FileError(errno);
  return OpenFolder(folder, out);
}

std::error_code ReadFileAt(int folder, const std::string& name, std::size_t limit, std::string& out, FileOwner owner) {
  os::UniqueFd file;
  if (const auto error = OpenRegularAt(folder, name, O_RDONLY, 0, file, owner)) return error;
  return ReadOpenFile(file.get(), limit, out);
}

std::error_code OpenRegularFile(const std::filesystem::path& file, os::UniqueFd& out, FileOwner owner) {
  os::UniqueFd folder;
  const auto parent = file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
  if (const auto error = OpenFolder(parent, folder)) return error;
  return OpenRegularAt(folder.get(), file.filename().string(), O_RDONLY, 0, out, owner);
}

std::error_code ReadWholeFile(const std::filesystem::path& file, std::size_t limit, std::string& out, FileOwner owner) {
  os::UniqueFd opened;
  if (const auto error = OpenRegularFile(file, opened, owner)) return error;
  return ReadOpenFile(opened.get(), limit, out);
}

// The lock lasts as long as the descriptor kept in `out`. The folder descriptor is only borrowed,
// so the caller must keep it open until the last Replace.
std::error_code LockedFile::Lock(int folder, const std::string& name, bool create, mode_t create_mode, LockedFile& out,
                                 FileOwner owner) {
  for (;;) {
    os::UniqueFd file;
    const auto opened = create ? CreateOrOpenAt(folder, name, create_mode, file, owner)
                               : OpenRegularAt(folder, name, O_RDONLY, 0, file, owner);
    if (opened) return opened;
    if (RetryOnInterrupt([&] { return ::flock(file.get(), LOCK_EX); }) != 0) return FileError(errno);
    struct stat held {};
    struct stat current {};
    if (::fstat(file.get(), &held) != 0) return FileError(errno);
    if (::fstatat(folder, name.c_str(), &current, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) continue;  // The holder before us removed it; start over.
      return FileError(errno);
    }
    // Two waiters show why: A and B both open inode 10, A replaces it with inode 11 and lets go,
    // and B wakes up holding 10 while the name leads to 11. B drops its file and starts again;
    // otherwise it would overwrite A's change with one based on old content.
    if (held.st_dev != current.st_dev || held.st_ino != current.st_ino) continue;
    out.folder_ = folder;
    out.name_ = name;
    out.file_ = std::move(file);
    // The mask drops the file type bits: 0100644 becomes 0644. The mode is taken under the lock,
    // so a replacement keeps what an earlier SetMode set.
    out.mode_ = held.st_mode & 07777;
    return {};
  }
}

std::error_code LockedFile::Read(std::size_t limit, std::string& out) const {
  return ReadOpenFile(file_.get(), limit, out);
}

std::error_code LockedFile::SetMode(mode_t mode) {
  if (::fchmod(file_.get(), mode) != 0) return FileError(errno);
  mode_ = mode;
  return {};
}

// Call it last and once per Lock. Afterwards file_ still refers to the replaced inode, so Read
// would return the old content, and another process can already lock the new file.
std::error_code LockedFile::Replace(std::string_view content) const {
  const std::string temporary = TemporaryName(name_);
  os::UniqueFd file(RetryOnInterrupt(
      [&] { return ::openat(folder_, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | kNoFollow, mode_); }));
  if (!file.valid()) return FileError(errno);
  std::error_code result = platform::os::WriteAll(file.get(), content);
  // The umask may have narrowed the mode at creation.
  if (!result && ::fchmod(file.get(), mode_) != 0) result = FileError(errno);
  // The data must reach the disk before the rename; otherwise a power cut could leave the name on
  // an empty or partial file.
  if (!result && ::fsync(file.get()) != 0) result = FileError(errno);
  if (!result && ::renameat(folder_, temporary.c_str(), folder_, name_.c_str()) != 0) {
    result = FileError(errno);
  }
  // Until the rename succeeds the old file stays untouched under its name, so a failure only has
  // the temporary file to clear away.
  if (result) {
    ::unlinkat(folder_, temporary.c_str(), 0);
    return result;
  }
  // Make the rename itself survive a power cut.
  ::fsync(folder_);
  return {};
}

}  // namespace platform::registry

/*
 * Replaces files of one folder through temporary files, a commit record and renames, with names
 * resolved against the folder's descriptor. ReplaceFileSet takes the FolderLock, settles what an
 * earlier run left (RecoverLocked), writes the temporary files, records them when there are
 * several, and renames them. The record on disk is what one run passes to the next: when
 * RecoverLocked finds it, FinishCommittedSet does the remaining renames. OpenPrivateFolder opens a
 * folder and checks its owner and mode.
 */
#include "service/engine/setup/private_file_set.h"

#include "kzr/base/win32_error.h"
#include "platform/os/write_all.h"
#include "platform/registry/safe_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <vector>

namespace Veilpath {
namespace {

using platform::os::UniqueFd;
namespace win32 = kzr::win32;

constexpr mode_t kFolderMode = 0700;
// A commit record names at most a few short files.
constexpr std::size_t kMaxCommitRecordBytes = 4096;

// Creates a new temporary file and writes the bytes; the name is kept in
// `temporary` as soon as the file exists.
FileSetFailure WriteTemporary(int folder, const std::string& final_name, std::string_view bytes, mode_t mode,
                              std::size_t index, std::string& temporary) {
  const std::string name = platform::registry::TemporaryName(final_name, kTemporaryMark);
  // O_EXCL makes an existing entry of that name, a symbolic link included, an error instead of a
  // file to reuse.
  const UniqueFd fd(::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
  if (!fd) return {win32::FromErrno(errno), index, false};
  // Set before the steps that can still fail, so that the caller can remove a half-written file;
  // it stays empty when nothing was created.
  temporary = name;
  // The umask may have narrowed the mode; it must not have widened it either.
  if (::fchmod(fd.get(), mode) != 0) return {win32::FromErrno(errno), index, false};
  if (const auto error = platform::os::WriteAll(fd.get(), bytes)) return {win32::FromError(error), index, true};
  // The bytes must reach the disk before a rename gives them their final name, or a crash could
  // leave that name with incomplete content.
  if (::fsync(fd.get()) != 0) return {win32::FromErrno(errno), index, true};
  return {};
}

// Holds the folder's writer lock for its lifetime.
class FolderLock {
 public:
  // flock ties the lock to the open file description: writers that each opened the folder
  // themselves take turns, while a second lock through the same description succeeds at once.
  explicit FolderLock(int folder) : folder_(folder) {
    while (::flock(folder_, LOCK_EX) != 0 && errno == EINTR) {
    }
  }
  ~FolderLock() { ::flock(folder_, LOCK_UN); }
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

 private:
  int folder_;
};

std::string ReadCommitRecord(int folder) {
  const UniqueFd fd(::openat(folder, kFileSetCommitRecord, O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) return {};
  std::string text(kMaxCommitRecordBytes, '\0');
  std::size_t filled = 0;
  while (filled < text.size()) {
    const auto count = ::read(fd.get(), text.data() + filled, text.size() - filled);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) break;
    filled += static_cast<std::size_t>(count);
  }
  text.resize(filled);
  return text;
}

// Renames the temporary files the record names that are still there.
void FinishCommittedSet(int folder) {
  const std::string record = ReadCommitRecord(folder);
  std::size_t start = 0;
  // Text after the last line feed is not taken as a line.
  for (std::size_t end; (end = record.find('\n', start)) != std::string::npos; start = end + 1) {
    const std::string_view line(record.data() + start, end - start);
    // ".a.new-0123456789abcdef/a" splits into the temporary name and "a".
    const auto slash = line.find('/');
    if (slash == std::string_view::npos) continue;
    const std::string temporary(line.substr(0, slash));
    const std::string name(line.substr(slash + 1));
    // A slash in the final name could lead the rename out of this folder, so such a line is
    // skipped.
    if (!temporary.starts_with('.') || name.empty() || name.find('/') != std::string::npos) continue;
    ::renameat(folder, temporary.c_str(), folder, name.c_str());
  }
  ::fsync(folder);
  ::unlinkat(folder, kFileSetCommitRecord, 0);
}

void RemoveStaleTemporaries(int folder) {
  std::vector<std::string> names;
  static_cast<void>(platform::registry::FolderEntries(folder, names));  // none listed: nothing removed
  for (const auto& name : names) {
    // ".set-commit" lacks ".new-", so the record itself stays, while a leftover temporary file of
    // the record matches and goes.
    if (name.starts_with('.') && name.find(kTemporaryMark) != std::string::npos) ::unlinkat(folder, name.c_str(), 0);
  }
}

// The caller holds the folder's lock; without it, the temporary files of a writer still at work
// would be removed as stale.
void RecoverLocked(int folder) {
  if (::faccessat(folder, kFileSetCommitRecord, F_OK, AT_SYMLINK_NOFOLLOW) == 0) FinishCommittedSet(folder);
  // Has to follow the renames, since it would delete the very temporary files the record names.
  RemoveStaleTemporaries(folder);
}

// Puts the commit record in place (itself through a temporary file).
std::uint32_t WriteCommitRecord(int folder, std::span<const NamedContent> files,
                                const std::vector<std::string>& temporaries) {
  std::string record;
  for (std::size_t i = 0; i < files.size(); ++i) record += temporaries[i] + "/" + files[i].name + "\n";
  std::string temporary;
  // The + 1 skips the record's leading dot, because temporary names get their own:
  // ".set-commit.new-" and the digits.
  const FileSetFailure written = WriteTemporary(folder, kFileSetCommitRecord + 1, record, 0600, 0, temporary);
  // The folder is synced before the caller renames the first file: a crash among the renames can
  // only be finished from a record that is on disk.
  if (written.code == 0 && ::renameat(folder, temporary.c_str(), folder, kFileSetCommitRecord) == 0 &&
      ::fsync(folder) == 0) {
    return win32::kSuccess;
  }
  // Taken before the unlink calls below, which may change errno.
  const std::uint32_t code = written.code != 0 ? written.code : win32::FromErrno(errno);
  if (!temporary.empty()) ::unlinkat(folder, temporary.c_str(), 0);
  ::unlinkat(folder, kFileSetCommitRecord, 0);
  return code;
}

}  // namespace

std::uint32_t OpenPrivateFolder(const std::filesystem::path& folder, UniqueFd& out) {
  // "name/" would follow a link where "name" is refused.
  const auto without_separator = folder.has_filename() ? folder : folder.parent_path();
  UniqueFd opened;
  if (const auto error = platform::registry::OpenOrCreateFolder(without_separator, kFolderMode, opened)) {
    return win32::FromError(error);
  }
  struct stat info {};
  // Asks the opened descriptor, not the path, so the check holds for the folder that is handed
  // out.
  if (::fstat(opened.get(), &info) != 0) return win32::FromErrno(errno);
  // Mode 0755 passes; 0775 is refused for its group write bit.
  if (info.st_uid != ::geteuid() || (info.st_mode & (S_IWGRP | S_IWOTH)) != 0) return win32::kAccessDenied;
  out = std::move(opened);
  return win32::kSuccess;
}

void RecoverFileSet(int folder) {
  const FolderLock lock(folder);
  RecoverLocked(folder);
}

FileSetFailure ReplaceFileSet(int folder, std::span<const NamedContent> files, mode_t mode) {
  const FolderLock lock(folder);
  RecoverLocked(folder);
  // A non-empty entry stands for a temporary file that still exists: WriteTemporary fills it, and
  // a successful rename clears it, so the cleanup below removes only what is left.
  std::vector<std::string> temporaries(files.size());
  FileSetFailure failure;
  for (std::size_t i = 0; i < files.size() && failure.code == 0; ++i) {
    failure = WriteTemporary(folder, files[i].name, files[i].bytes, mode, i, temporaries[i]);
  }
  // One file is put in place by one rename; a set needs its record.
  const bool recorded = failure.code == 0 && files.size() > 1;
  if (recorded) {
    if (const auto code = WriteCommitRecord(folder, files, temporaries); code != 0) failure = {code, 0, false};
  }
  for (std::size_t i = 0; i < files.size() && failure.code == 0; ++i) {
    if (::renameat(folder, temporaries[i].c_str(), folder, files[i].name.c_str()) != 0) {
      failure = {win32::FromErrno(errno), i, false};
    } else {
      temporaries[i].clear();
    }
  }
  if (failure.code == 0) {
    ::fsync(folder);
    // Removed only after the folder sync, as nothing else tells a later run which renames to
    // finish.
    if (recorded) ::unlinkat(folder, kFileSetCommitRecord, 0);
    return failure;
  }
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (!temporaries[i].empty()) ::unlinkat(folder, temporaries[i].c_str(), 0);
    ::unlinkat(folder, files[i].name.c_str(), 0);
  }
  ::unlinkat(folder, kFileSetCommitRecord, 0);
  return failure;
}

}  // namespace Veilpath

#include "platform/registry/safe_file.h"

#include "platform/os/hex.h"
#include "platform/os/last_error.h"
#include "platform/os/write_all.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <system_error>
#include <utility>

namespace platform::registry {
namespace {

namespace win32 = platform::os::win32;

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
std::uint32_t OpenRegularAt(int folder, const std::string& name, int flags, mode_t mode, FileDescriptor& out) {
  FileDescriptor file(RetryOnInterrupt([&] { return ::openat(folder, name.c_str(), flags | kNoFollow | O_NONBLOCK, mode); }));
  if (!file.valid()) return FileErrorFromErrno(errno);
  struct stat info {};
  if (::fstat(file.get(), &info) != 0) return FileErrorFromErrno(errno);
  if (!S_ISREG(info.st_mode)) return win32::kAccessDenied;
  out = std::move(file);
  return win32::kSuccess;
}

// Creates the file with exactly `mode` (the umask may only have narrowed it at
// creation), or opens the one already there.
std::uint32_t CreateOrOpenAt(int folder, const std::string& name, mode_t mode, FileDescriptor& out) {
  FileDescriptor file(RetryOnInterrupt(
      [&] { return ::openat(folder, name.c_str(), O_RDONLY | O_CREAT | O_EXCL | kNoFollow | O_NONBLOCK, mode); }));
  if (!file.valid()) {
    if (errno != EEXIST) return FileErrorFromErrno(errno);
    return OpenRegularAt(folder, name, O_RDONLY, 0, out);
  }
  if (::fchmod(file.get(), mode) != 0) return FileErrorFromErrno(errno);
  out = std::move(file);
  return win32::kSuccess;
}

std::uint32_t ReadAll(int file, std::size_t limit, std::string& out) {
  std::string content;
  std::array<char, 16384> buffer{};
  off_t offset = 0;
  for (;;) {
    const ssize_t got = RetryOnInterrupt([&] { return ::pread(file, buffer.data(), buffer.size(), offset); });
    if (got < 0) return FileErrorFromErrno(errno);
    if (got == 0) break;
    content.append(buffer.data(), static_cast<std::size_t>(got));
    if (content.size() > limit) return win32::kInvalidData;
    offset += got;
  }
  out = std::move(content);
  return win32::kSuccess;
}

std::string TemporaryName(const std::string& name) {
  std::array<std::uint8_t, 8> random{};
  if (::getrandom(random.data(), random.size(), 0) != static_cast<ssize_t>(random.size())) {
    random.fill(0);  // O_EXCL still keeps a clash from doing harm.
  }
  return "." + name + ".tmp-" + platform::os::HexFromBytes(random);
}

}  // namespace

std::uint32_t FileErrorFromErrno(int error) {
  // O_NOFOLLOW reports a symbolic link as ELOOP; it is refused like a denied access.
  if (error == ELOOP) return win32::kAccessDenied;
  if (error == EFBIG) return win32::kInvalidData;
  return platform::os::Win32FromErrno(error);
}

std::uint32_t OpenFolder(const std::filesystem::path& folder, FileDescriptor& out) {
  FileDescriptor opened(RetryOnInterrupt([&] { return ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | kNoFollow); }));
  if (!opened.valid()) {
    const int error = errno;
    struct stat info {};
    // With O_DIRECTORY a symbolic link may be reported as "not a folder".
    if (::lstat(folder.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) return win32::kAccessDenied;
    return error == ENOENT ? win32::kPathNotFound : FileErrorFromErrno(error);
  }
  out = std::move(opened);
  return win32::kSuccess;
}

std::uint32_t OpenOrCreateFolder(const std::filesystem::path& folder, mode_t mode, FileDescriptor& out) {
  if (OpenFolder(folder, out) == win32::kSuccess) return win32::kSuccess;
  std::error_code error;
  if (folder.has_parent_path()) std::filesystem::create_directories(folder.parent_path(), error);
  if (::mkdir(folder.c_str(), mode) != 0 && errno != EEXIST) return FileErrorFromErrno(errno);
  return OpenFolder(folder, out);
}

std::uint32_t ReadFileAt(int folder, const std::string& name, std::size_t limit, std::string& out) {
  FileDescriptor file;
  if (const auto result = OpenRegularAt(folder, name, O_RDONLY, 0, file); result != win32::kSuccess) return result;
  return ReadAll(file.get(), limit, out);
}

std::uint32_t ReadWholeFile(const std::filesystem::path& file, std::size_t limit, std::string& out) {
  FileDescriptor folder;
  const auto parent = file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
  if (const auto result = OpenFolder(parent, folder); result != win32::kSuccess) return result;
  return ReadFileAt(folder.get(), file.filename().string(), limit, out);
}

std::uint32_t LockedFile::Lock(int folder, const std::string& name, bool create, mode_t create_mode,
                               LockedFile& out) {
  for (;;) {
    FileDescriptor file;
    const auto opened =
        create ? CreateOrOpenAt(folder, name, create_mode, file) : OpenRegularAt(folder, name, O_RDONLY, 0, file);
    if (opened != win32::kSuccess) return opened;
    if (RetryOnInterrupt([&] { return ::flock(file.get(), LOCK_EX); }) != 0) return FileErrorFromErrno(errno);
    struct stat held {};
    struct stat current {};
    if (::fstat(file.get(), &held) != 0) return FileErrorFromErrno(errno);
    if (::fstatat(folder, name.c_str(), &current, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) continue;  // The holder before us removed it; start over.
      return FileErrorFromErrno(errno);
    }
    if (held.st_dev != current.st_dev || held.st_ino != current.st_ino) continue;
    out.folder_ = folder;
    out.name_ = name;
    out.file_ = std::move(file);
    out.mode_ = held.st_mode & 07777;
    return win32::kSuccess;
  }
}

std::uint32_t LockedFile::Read(std::size_t limit, std::string& out) const { return ReadAll(file_.get(), limit, out); }

std::uint32_t LockedFile::SetMode(mode_t mode) {
  if (::fchmod(file_.get(), mode) != 0) return FileErrorFromErrno(errno);
  mode_ = mode;
  return win32::kSuccess;
}

std::uint32_t LockedFile::Replace(std::string_view content) const {
  const std::string temporary = TemporaryName(name_);
  FileDescriptor file(RetryOnInterrupt(
      [&] { return ::openat(folder_, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | kNoFollow, mode_); }));
  if (!file.valid()) return FileErrorFromErrno(errno);
  const int write_error = platform::os::WriteAll(file.get(), content);
  std::uint32_t result = write_error == 0 ? win32::kSuccess : FileErrorFromErrno(write_error);
  // The umask may have narrowed the mode at creation.
  if (result == win32::kSuccess && ::fchmod(file.get(), mode_) != 0) result = FileErrorFromErrno(errno);
  if (result == win32::kSuccess && ::fsync(file.get()) != 0) result = FileErrorFromErrno(errno);
  if (result == win32::kSuccess && ::renameat(folder_, temporary.c_str(), folder_, name_.c_str()) != 0) {
    result = FileErrorFromErrno(errno);
  }
  if (result != win32::kSuccess) {
    ::unlinkat(folder_, temporary.c_str(), 0);
    return result;
  }
  // Make the rename itself survive a power cut.
  ::fsync(folder_);
  return win32::kSuccess;
}

}  // namespace platform::registry

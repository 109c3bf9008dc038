#include "service/engine/setup/private_file_set.h"

#include "kzr/base/win32_error.h"
#include "platform/os/write_all.h"
#include "platform/registry/safe_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace Veilpath {
namespace {

using platform::os::UniqueFd;
namespace win32 = kzr::win32;

constexpr mode_t kFolderMode = 0700;

// Creates a new temporary file and writes the bytes; the name is kept in
// `temporary` as soon as the file exists.
FileSetFailure WriteTemporary(int folder, const NamedContent& file, mode_t mode, std::size_t index,
                              std::string& temporary) {
  const std::string name = platform::registry::TemporaryName(file.name);
  const UniqueFd fd(::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
  if (!fd) return {win32::FromErrno(errno), index, false};
  temporary = name;
  // The umask may have narrowed the mode; it must not have widened it either.
  if (::fchmod(fd.get(), mode) != 0) return {win32::FromErrno(errno), index, false};
  if (const auto error = platform::os::WriteAll(fd.get(), file.bytes)) return {win32::FromError(error), index, true};
  if (::fsync(fd.get()) != 0) return {win32::FromErrno(errno), index, true};
  return {};
}

}  // namespace

std::uint32_t OpenPrivateFolder(const std::filesystem::path& folder, UniqueFd& out) {
  // "name/" would follow a link where "name" is refused.
  const auto without_separator = folder.has_filename() ? folder : folder.parent_path();
  platform::os::UniqueFd opened;
  if (const auto error = platform::registry::OpenOrCreateFolder(without_separator, kFolderMode, opened)) {
    return win32::FromError(error);
  }
  struct stat info {};
  if (::fstat(opened.get(), &info) != 0) return win32::FromErrno(errno);
  if (info.st_uid != ::geteuid() || (info.st_mode & (S_IWGRP | S_IWOTH)) != 0) return win32::kAccessDenied;
  out = std::move(opened);
  return win32::kSuccess;
}

FileSetFailure ReplaceFileSet(int folder, std::span<const NamedContent> files, mode_t mode) {
  std::vector<std::string> temporaries(files.size());
  FileSetFailure failure;
  for (std::size_t i = 0; i < files.size() && failure.code == 0; ++i) {
    failure = WriteTemporary(folder, files[i], mode, i, temporaries[i]);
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
    return failure;
  }
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (!temporaries[i].empty()) ::unlinkat(folder, temporaries[i].c_str(), 0);
    ::unlinkat(folder, files[i].name.c_str(), 0);
  }
  return failure;
}

}  // namespace Veilpath

#include "kzr/base/private_temp_folder.h"

#include "kzr/base/win32_error.h"
#include "platform/registry/safe_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <utility>

namespace kzr::base {
namespace {

using platform::os::UniqueFd;

constexpr mode_t kPrivateFolder = 0700;
constexpr int kNameTries = 100;
// Deeper than anything a setup makes in its folder; a tree past it stays.
constexpr int kMaxRemovalDepth = 32;

std::optional<std::filesystem::path> AbsoluteVariable(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value != '/') return std::nullopt;
  return std::filesystem::path(value);
}

// Nobody but the caller and root can rename or replace what the caller puts in it.
bool KeepsEntriesSafe(const struct stat& info) {
  if (!S_ISDIR(info.st_mode)) return false;
  if (info.st_uid != ::geteuid() && info.st_uid != 0) return false;
  return (info.st_mode & (S_IWGRP | S_IWOTH)) == 0 || (info.st_mode & S_ISVTX) != 0;
}

UniqueFd OpenSafeParent(const std::filesystem::path& candidate) {
  UniqueFd parent(::open(candidate.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  struct stat info {};
  if (!parent.valid() || ::fstat(parent.get(), &info) != 0) return {};
  if (!KeepsEntriesSafe(info)) {
    errno = EACCES;
    return {};
  }
  return parent;
}

// The caller's own folder, not a link, whatever else was put in the name's place.
UniqueFd OpenOwnFolder(int parent, const std::string& name) {
  UniqueFd folder(::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat info {};
  if (!folder.valid() || ::fstat(folder.get(), &info) != 0) return {};
  if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) {
    errno = EACCES;
    return {};
  }
  return folder;
}

std::string UniqueName(std::string_view prefix) {
  static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::array<unsigned char, 6> random{};
  if (::getrandom(random.data(), random.size(), 0) != static_cast<ssize_t>(random.size())) return {};
  std::string name(prefix);
  for (const unsigned char byte : random) name.push_back(kLetters[byte % (sizeof kLetters - 1)]);
  return name;
}

// Everything in the folder, depth first, through descriptors: a link is
// removed, never followed.
void RemoveContents(int folder, int depth) {
  std::vector<std::string> names;
  static_cast<void>(platform::registry::FolderEntries(folder, names));  // none listed: nothing removed
  for (const auto& name : names) {
    struct stat info {};
    if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISDIR(info.st_mode)) {
      ::unlinkat(folder, name.c_str(), 0);
      continue;
    }
    if (depth >= kMaxRemovalDepth) continue;
    const UniqueFd inner(::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!inner.valid()) continue;
    RemoveContents(inner.get(), depth + 1);
    ::unlinkat(folder, name.c_str(), AT_REMOVEDIR);
  }
}

// A new folder in the parent, locked; none when the parent takes none.
std::optional<std::pair<UniqueFd, std::string>> MakeIn(int parent, std::string_view prefix) {
  for (int attempt = 0; attempt < kNameTries; ++attempt) {
    std::string name = UniqueName(prefix);
    if (name.empty()) return std::nullopt;
    if (::mkdirat(parent, name.c_str(), kPrivateFolder) != 0) {
      if (errno == EEXIST) continue;
      return std::nullopt;
    }
    UniqueFd folder = OpenOwnFolder(parent, name);
    // A clean-up of earlier runs may have taken the new name first: it holds
    // the lock, or the folder is gone by the time the lock is ours.
    struct stat info {};
    if (!folder.valid() || ::fchmod(folder.get(), kPrivateFolder) != 0 ||
        ::flock(folder.get(), LOCK_EX | LOCK_NB) != 0 || ::fstat(folder.get(), &info) != 0 || info.st_nlink == 0) {
      continue;
    }
    return std::make_pair(std::move(folder), std::move(name));
  }
  errno = EEXIST;
  return std::nullopt;
}

// The temporary folders to try, in the order the header gives.
std::vector<std::filesystem::path> TempFolderCandidates(const std::vector<std::filesystem::path>& more) {
  std::vector<std::filesystem::path> candidates{AbsoluteVariable("TMPDIR").value_or("/tmp")};
  if (auto runtime = AbsoluteVariable("XDG_RUNTIME_DIR")) candidates.push_back(std::move(*runtime));
  for (const auto& folder : more) {
    if (folder.is_absolute()) candidates.push_back(folder);
  }
  return candidates;
}

}  // namespace

PrivateTempFolder::PrivateTempFolder(UniqueFd parent, UniqueFd folder, std::string name, std::filesystem::path path)
    : parent_(std::move(parent)), folder_(std::move(folder)), name_(std::move(name)), path_(std::move(path)) {}

std::optional<PrivateTempFolder> PrivateTempFolder::Make(std::string_view prefix,
                                                         const std::vector<std::filesystem::path>& more) {
  int failure = ENOENT;
  for (const auto& candidate : TempFolderCandidates(more)) {
    UniqueFd parent = OpenSafeParent(candidate);
    auto made = parent.valid() ? MakeIn(parent.get(), prefix) : std::nullopt;
    if (!made) {
      failure = errno;
      continue;
    }
    kzr::win32::SetLastError(kzr::win32::kSuccess);
    std::filesystem::path path = candidate / made->second;
    return PrivateTempFolder(std::move(parent), std::move(made->first), std::move(made->second), std::move(path));
  }
  kzr::win32::SetLastError(kzr::win32::FromErrno(failure));
  return std::nullopt;
}

void PrivateTempFolder::Remove() {
  if (!folder_.valid()) return;
  RemoveContents(folder_.get(), 0);
  ::unlinkat(parent_.get(), name_.c_str(), AT_REMOVEDIR);
  folder_.Reset();
  parent_.Reset();
}

std::size_t RemoveEarlierPrivateTempFolders(std::string_view prefix, const std::vector<std::filesystem::path>& more) {
  std::size_t removed = 0;
  for (const auto& candidate : TempFolderCandidates(more)) {
    const UniqueFd parent = OpenSafeParent(candidate);
    if (!parent.valid()) continue;
    std::vector<std::string> names;
    static_cast<void>(platform::registry::FolderEntries(parent.get(), names));  // none listed: nothing removed
    for (const auto& name : names) {
      if (!name.starts_with(prefix)) continue;
      const UniqueFd folder = OpenOwnFolder(parent.get(), name);
      if (!folder.valid() || ::flock(folder.get(), LOCK_EX | LOCK_NB) != 0) continue;
      RemoveContents(folder.get(), 0);
      if (::unlinkat(parent.get(), name.c_str(), AT_REMOVEDIR) == 0) ++removed;
    }
  }
  return removed;
}

}  // namespace kzr::base

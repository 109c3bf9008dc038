/*
 * Ties a socket file's name to the device and inode found there when it was recorded, and unlinks
 * the name on destruction or move assignment if lstat still finds that same socket.
 */
#include "platform/rpc/bound_socket_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <utility>

namespace platform::rpc {

BoundSocketFile::BoundSocketFile(std::filesystem::path path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return;
  path_ = std::move(path);
  device_ = info.st_dev;
  inode_ = info.st_ino;
}

BoundSocketFile::~BoundSocketFile() { Remove(); }

// Emptying the other path marks that object as holding nothing, so its destructor leaves the file
// to the new holder.
BoundSocketFile::BoundSocketFile(BoundSocketFile&& other) noexcept
    : path_(std::exchange(other.path_, {})), device_(other.device_), inode_(other.inode_) {}

BoundSocketFile& BoundSocketFile::operator=(BoundSocketFile&& other) noexcept {
  if (this != &other) {
    Remove();
    path_ = std::exchange(other.path_, {});
    device_ = other.device_;
    inode_ = other.inode_;
  }
  return *this;
}

void BoundSocketFile::Remove() noexcept {
  if (path_.empty()) return;
  struct stat info {};
  if (::lstat(path_.c_str(), &info) == 0 && S_ISSOCK(info.st_mode) && info.st_dev == device_ && info.st_ino == inode_) {
    ::unlink(path_.c_str());
  }
  path_.clear();
}

}  // namespace platform::rpc

#pragma once

#include <sys/types.h>

#include <filesystem>

namespace platform::rpc {

// The socket file a listener bound, as it was then. It is removed at the end
// only while its name still leads to that socket: a later holder's is never
// touched.
class BoundSocketFile {
 public:
  BoundSocketFile() = default;
  // Records the socket file at `path` now; holds nothing when it is not there.
  explicit BoundSocketFile(std::filesystem::path path);
  ~BoundSocketFile();
  BoundSocketFile(BoundSocketFile&& other) noexcept;
  BoundSocketFile& operator=(BoundSocketFile&& other) noexcept;
  BoundSocketFile(const BoundSocketFile&) = delete;
  BoundSocketFile& operator=(const BoundSocketFile&) = delete;

  explicit operator bool() const noexcept { return !path_.empty(); }

 private:
  void Remove() noexcept;

  std::filesystem::path path_;
  dev_t device_ = 0;
  ino_t inode_ = 0;
};

}  // namespace platform::rpc

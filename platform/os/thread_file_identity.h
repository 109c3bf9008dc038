#pragma once

#include <sys/types.h>

#include <vector>

namespace platform::os {

// While it lives, the calling thread opens, creates and removes files as
// `uid` and `gid` (and no other group): the kernel checks every folder on a
// path, and follows or refuses links, as it would for that user, and what the
// thread creates belongs to that user. Other threads keep their identity.
// Switching needs root's powers unless the identity is the thread's own
// already; `active()` is false when the switch could not be made (the
// thread's identity is unchanged then).
class ThreadFileIdentity {
 public:
  ThreadFileIdentity(uid_t uid, gid_t gid);
  ~ThreadFileIdentity();
  ThreadFileIdentity(const ThreadFileIdentity&) = delete;
  ThreadFileIdentity& operator=(const ThreadFileIdentity&) = delete;

  [[nodiscard]] bool active() const { return active_; }

 private:
  void Restore() const;

  bool active_ = false;
  bool switched_ = false;
  uid_t saved_uid_ = 0;
  gid_t saved_gid_ = 0;
  std::vector<gid_t> saved_groups_;
};

}  // namespace platform::os

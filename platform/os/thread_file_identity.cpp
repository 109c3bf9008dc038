#include "platform/os/thread_file_identity.h"

#include <sys/fsuid.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace platform::os {
namespace {

// An id the kernel refuses: setfs[ug]id then only reports the current one.
constexpr auto kQuery = static_cast<uid_t>(-1);

uid_t FileUid() { return static_cast<uid_t>(::setfsuid(kQuery)); }
gid_t FileGid() { return static_cast<gid_t>(::setfsgid(static_cast<gid_t>(kQuery))); }

// The C library's setgroups changes every thread of the process; the system
// call changes the calling thread alone.
bool SetThreadGroups(const std::vector<gid_t>& groups) {
  return ::syscall(SYS_setgroups, groups.size(), groups.data()) == 0;
}

}  // namespace

ThreadFileIdentity::ThreadFileIdentity(uid_t uid, gid_t gid) : saved_uid_(FileUid()), saved_gid_(FileGid()) {
  if (uid == saved_uid_ && gid == saved_gid_) {
    active_ = true;
    return;
  }
  const int count = ::getgroups(0, nullptr);
  if (count < 0) return;
  saved_groups_.resize(static_cast<std::size_t>(count));
  if (::getgroups(count, saved_groups_.data()) != count) return;
  switched_ = SetThreadGroups({});
  if (!switched_) return;
  ::setfsgid(gid);
  ::setfsuid(uid);
  active_ = FileGid() == gid && FileUid() == uid;
  if (!active_) {
    Restore();
    switched_ = false;
  }
}

ThreadFileIdentity::~ThreadFileIdentity() {
  if (switched_) Restore();
}

void ThreadFileIdentity::Restore() const {
  ::setfsuid(saved_uid_);
  ::setfsgid(saved_gid_);
  SetThreadGroups(saved_groups_);
}

}  // namespace platform::os

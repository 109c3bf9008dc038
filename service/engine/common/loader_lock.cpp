/*
 * Keeps one replaceable loader lock for the process and probes it without waiting.
 */
#include "service/engine/common/loader_lock.h"

#include "service/engine/common/installed_slot.h"

#include <utility>

namespace Veilpath {
namespace {

InstalledSlot<LoaderLock>& InstalledLoaderLock() {
  static InstalledSlot<LoaderLock> installed;
  return installed;
}

}  // namespace

std::shared_ptr<LoaderLock> InstallLoaderLock(std::shared_ptr<LoaderLock> lock) {
  return InstalledLoaderLock().Exchange(std::move(lock));
}

std::uint32_t LoaderLockBusy(bool* busy) {
  // The local shared pointer keeps the lock alive if another thread replaces it meanwhile. A
  // missing lock is reported before a null result, and *busy is written only when 0 is returned.
  const std::shared_ptr<LoaderLock> lock = InstalledLoaderLock().Get();
  if (!lock) return kLoaderLockMissing;
  if (busy == nullptr) return kLoaderLockNoResult;
  switch (lock->TryLock()) {
    case LoaderLock::TryResult::Acquired:
      lock->Unlock();
      *busy = false;
      return 0;
    case LoaderLock::TryResult::HeldByOther: *busy = true; return 0;
    case LoaderLock::TryResult::Failed: break;
  }
  return kLoaderLockTryFailed;
}

}  // namespace Veilpath

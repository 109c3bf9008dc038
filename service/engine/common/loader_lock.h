#pragma once

#include <cstdint>
#include <memory>

// Whether another thread holds the program loader's lock, so that the crash
// handler does not write a dump that would deadlock. The Linux loader offers
// no way to try its lock, so no lock is installed by default and the test
// reports 50 (not supported); a lock that can be tried is installed here.
namespace Veilpath {

class LoaderLock {
 public:
  enum class TryResult { Acquired, HeldByOther, Failed };
  virtual ~LoaderLock() = default;
  // Takes the lock without waiting.
  virtual TryResult TryLock() = 0;
  virtual void Unlock() = 0;
};

// Installs the lock (null removes it); returns the previous one.
std::shared_ptr<LoaderLock> InstallLoaderLock(std::shared_ptr<LoaderLock> lock);

inline constexpr std::uint32_t kLoaderLockMissing = 50;
inline constexpr std::uint32_t kLoaderLockNoResult = 87;
inline constexpr std::uint32_t kLoaderLockTryFailed = 31;

// 0 with *busy set when another thread holds the lock (a lock taken here is
// released at once); 50 without a lock, 87 for a null result, 31 when the
// try fails.
std::uint32_t LoaderLockBusy(bool* busy);

}  // namespace Veilpath

#pragma once

#include <dirent.h>

#include <utility>


namespace Veilpath {

// Owns one handle and closes it when leaving the scope; a closed or released
// holder keeps the traits' invalid value, so a second close never happens.
template <typename Traits>
class ScopedHandle {
 public:
  using Handle = typename Traits::Handle;

  ScopedHandle() noexcept = default;
  explicit ScopedHandle(Handle handle) noexcept : handle_(handle) {}
  ScopedHandle(ScopedHandle&& other) noexcept : handle_(other.Release()) {}
  ScopedHandle& operator=(ScopedHandle&& other) noexcept {
    if (this != &other) Reset(other.Release());
    return *this;
  }
  ScopedHandle(const ScopedHandle&) = delete;
  ScopedHandle& operator=(const ScopedHandle&) = delete;
  ~ScopedHandle() { Reset(); }

  [[nodiscard]] Handle Get() const noexcept { return handle_; }
  [[nodiscard]] bool Valid() const noexcept { return handle_ != Traits::Invalid(); }
  explicit operator bool() const noexcept { return Valid(); }

  // Closes the held handle (when valid) and takes the new one.
  void Reset(Handle handle = Traits::Invalid()) noexcept {
    const Handle old = std::exchange(handle_, handle);
    if (old != Traits::Invalid()) Traits::Close(old);
  }

  // Gives the handle up without closing it.
  [[nodiscard]] Handle Release() noexcept { return std::exchange(handle_, Traits::Invalid()); }

 private:
  Handle handle_ = Traits::Invalid();
};

struct DirTraits {
  using Handle = DIR*;
  static constexpr DIR* Invalid() noexcept { return nullptr; }
  static void Close(DIR* dir) noexcept { ::closedir(dir); }
};

using ScopedDir = ScopedHandle<DirTraits>;

}  // namespace Veilpath

#pragma once

#include <memory>
#include <mutex>
#include <utility>

namespace kzr::base {

// A process-wide seam that the program (or a test) fills: readers take a
// shared copy, so a replacement never frees an object still in use.
template <typename T>
class InstalledSlot {
 public:
  explicit InstalledSlot(std::shared_ptr<T> initial = nullptr) : value_(std::move(initial)) {}

  std::shared_ptr<T> Exchange(std::shared_ptr<T> value) {
    const std::lock_guard lock(mutex_);
    return std::exchange(value_, std::move(value));
  }

  std::shared_ptr<T> Get() const {
    const std::lock_guard lock(mutex_);
    return value_;
  }

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<T> value_;
};

}  // namespace kzr::base

/*
 * Serves reads, seeks and position queries over one memory block through a single position, with
 * each call holding the lock so that a copy and its advance stay together.
 */
#include "client/browser/chrome/cef_smart_read_handler.h"

#include <algorithm>
#include <cstring>

std::size_t CefSmartReadHandler::Read(void* buffer, std::size_t item_size, std::size_t count) {
  const std::lock_guard lock(lock_);
  if (item_size == 0 || position_ >= size_) return 0;
  // Dividing what is left avoids a product of count and item_size that could overflow. With 10
  // bytes left and items of 4, 2 are copied, and Eof stays false over the last 2 bytes.
  const std::uint64_t items = std::min<std::uint64_t>(count, (size_ - position_) / item_size);
  const auto bytes = static_cast<std::size_t>(items * item_size);
  if (bytes != 0) std::memcpy(buffer, data_ + position_, bytes);
  position_ += bytes;
  return static_cast<std::size_t>(items);
}

int CefSmartReadHandler::Seek(std::int64_t offset, int origin) {
  const std::lock_guard lock(lock_);
  const auto size = static_cast<std::int64_t>(size_);
  // |offset| of the smallest 64-bit value does not fit: it passes any size.
  const std::uint64_t magnitude =
      offset < 0 ? static_cast<std::uint64_t>(-(offset + 1)) + 1 : static_cast<std::uint64_t>(offset);
  std::int64_t target = 0;
  switch (origin) {
    case 0: target = offset; break;
    case 1:
      // This bound keeps the sum below from overflowing. In a block of 10, position 3 and offset
      // -5 pass it, give -2 and fail the range check.
      if (offset > size || offset < -size) return -1;
      target = static_cast<std::int64_t>(position_) + offset;
      break;
    case 2:
      // The sign is ignored: 4 and -4 both land on 6 in a block of 10.
      if (magnitude > size_) return -1;
      target = size - static_cast<std::int64_t>(magnitude);
      break;
    default: return -1;
  }
  if (target < 0 || target > size) return -1;
  position_ = static_cast<std::uint64_t>(target);
  return 0;
}

std::int64_t CefSmartReadHandler::Tell() {
  const std::lock_guard lock(lock_);
  return static_cast<std::int64_t>(position_);
}

bool CefSmartReadHandler::Eof() {
  const std::lock_guard lock(lock_);
  return position_ >= size_;
}

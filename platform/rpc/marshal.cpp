/*
 * Writes parameters to the end of a growing byte vector and reads them back from a borrowed span.
 * The wider numbers are built from the 16-bit ones, low half first, which fixes the byte order in
 * one place. Reads go through Take, whose sticky failure flag lets a caller decode several fields
 * and check the outcome once at the end.
 */
#include "platform/rpc/marshal.h"

#include <algorithm>

namespace platform::rpc {

void Writer::U16(std::uint16_t value) {
  bytes_.push_back(static_cast<std::uint8_t>(value));
  bytes_.push_back(static_cast<std::uint8_t>(value >> 8));
}

void Writer::U32(std::uint32_t value) {
  U16(static_cast<std::uint16_t>(value));
  U16(static_cast<std::uint16_t>(value >> 16));
}

void Writer::U64(std::uint64_t value) {
  U32(static_cast<std::uint32_t>(value));
  U32(static_cast<std::uint32_t>(value >> 32));
}

void Writer::Bytes(std::span<const std::uint8_t> bytes) { bytes_.insert(bytes_.end(), bytes.begin(), bytes.end()); }

void Writer::Text(std::u16string_view text) {
  // The count is in UTF-16 units, not bytes: "ab" becomes 02 00 00 00 61 00 62 00.
  U32(static_cast<std::uint32_t>(text.size()));
  for (const char16_t unit : text) U16(static_cast<std::uint16_t>(unit));
}

// Compares with what remains instead of adding to the position, so a huge size cannot wrap around.
// A size of 0 succeeds with an empty span unless an earlier read failed.
std::span<const std::uint8_t> Reader::Take(std::size_t size) {
  if (failed_ || remaining() < size) {
    failed_ = true;
    return {};
  }
  const auto taken = bytes_.subspan(position_, size);
  position_ += size;
  return taken;
}

bool Reader::U16(std::uint16_t& out) {
  const auto bytes = Take(2);
  if (failed_) return false;
  out = static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8));
  return true;
}

bool Reader::U32(std::uint32_t& out) {
  std::uint16_t low = 0;
  std::uint16_t high = 0;
  // The full width is checked first: with 3 bytes left, reading the low half would otherwise
  // consume 2 of them before the failure.
  if (remaining() < 4 || !U16(low) || !U16(high)) {
    failed_ = true;
    return false;
  }
  out = low | (static_cast<std::uint32_t>(high) << 16);
  return true;
}

bool Reader::I32(std::int32_t& out) {
  std::uint32_t value = 0;
  if (!U32(value)) return false;
  out = static_cast<std::int32_t>(value);
  return true;
}

bool Reader::U64(std::uint64_t& out) {
  std::uint32_t low = 0;
  std::uint32_t high = 0;
  if (remaining() < 8 || !U32(low) || !U32(high)) {
    failed_ = true;
    return false;
  }
  out = low | (static_cast<std::uint64_t>(high) << 32);
  return true;
}

bool Reader::I64(std::int64_t& out) {
  std::uint64_t value = 0;
  if (!U64(value)) return false;
  out = static_cast<std::int64_t>(value);
  return true;
}

bool Reader::Bytes(std::span<std::uint8_t> out) {
  const auto bytes = Take(out.size());
  if (failed_) return false;
  std::copy(bytes.begin(), bytes.end(), out.begin());
  return true;
}

bool Reader::Text(std::u16string& out, std::size_t max_units) {
  std::uint32_t count = 0;
  if (!U32(count)) return false;
  // Checked before the reserve, so a large count with few bytes behind it allocates nothing.
  // Halving the remainder avoids an overflow that doubling the count could cause.
  if (count > max_units || remaining() / 2 < count) {
    failed_ = true;
    return false;
  }
  std::u16string text;
  text.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    std::uint16_t unit = 0;
    // The result can be ignored, since the check above proved that 2 bytes per unit are left.
    U16(unit);
    if (unit == 0) {
      failed_ = true;
      return false;
    }
    text.push_back(static_cast<char16_t>(unit));
  }
  // The caller's string changes only once the whole text was accepted.
  out = std::move(text);
  return true;
}

}  // namespace platform::rpc

#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Parameters in a payload, little-endian and unaligned: fixed-size numbers,
// raw bytes (records travel as their exact bytes), and counted UTF-16 texts
// (a 32-bit unit count, then the units, no terminator).
namespace platform::rpc {

class Writer {
 public:
  void U16(std::uint16_t value);
  void U32(std::uint32_t value);
  void I32(std::int32_t value) { U32(static_cast<std::uint32_t>(value)); }
  void U64(std::uint64_t value);
  void I64(std::int64_t value) { U64(static_cast<std::uint64_t>(value)); }
  void Bytes(std::span<const std::uint8_t> bytes);
  void Text(std::u16string_view text);

  [[nodiscard]] std::vector<std::uint8_t> Take() { return std::move(bytes_); }

 private:
  std::vector<std::uint8_t> bytes_;
};

// Every read fails (false, nothing consumed) when the payload has too few
// bytes left; a reader that failed once stays failed.
class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  bool U16(std::uint16_t& out);
  bool U32(std::uint32_t& out);
  bool I32(std::int32_t& out);
  bool U64(std::uint64_t& out);
  bool I64(std::int64_t& out);
  bool Bytes(std::span<std::uint8_t> out);
  // Fails for more than `max_units` units and for a NUL unit (a text ends at
  // its terminator, so it cannot hold one).
  bool Text(std::u16string& out, std::size_t max_units);

  // True when every byte was read and no read failed.
  [[nodiscard]] bool Finished() const { return !failed_ && position_ == bytes_.size(); }
  [[nodiscard]] bool failed() const { return failed_; }
  [[nodiscard]] std::size_t remaining() const { return bytes_.size() - position_; }

 private:
  std::span<const std::uint8_t> Take(std::size_t size);

  std::span<const std::uint8_t> bytes_;
  std::size_t position_ = 0;
  bool failed_ = false;
};

}  // namespace platform::rpc

#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// Numbers in a picture's bytes (the caller checks the bounds).
namespace platform::htmlkit::picture_bytes {

inline std::uint32_t ByteAt(std::string_view bytes, std::size_t at) { return static_cast<unsigned char>(bytes[at]); }
inline std::uint32_t Big16At(std::string_view bytes, std::size_t at) {
  return ByteAt(bytes, at) << 8 | ByteAt(bytes, at + 1);
}
inline std::uint32_t Little16At(std::string_view bytes, std::size_t at) {
  return ByteAt(bytes, at) | ByteAt(bytes, at + 1) << 8;
}

}  // namespace platform::htmlkit::picture_bytes

#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/os/utf8.h"

// The byte forms that stored settings use: UTF-16LE for registry text values
// and UTF-8 for files. platform/os/utf8.h holds the conversions and their
// policy for invalid input.
namespace platform::registry {

inline std::vector<std::uint8_t> EncodeUtf16Le(std::wstring_view text) {
  const std::string bytes = platform::os::Utf16LeFromWide(text);
  return {bytes.begin(), bytes.end()};
}

// An odd trailing byte is ignored; callers that care check the length first.
inline std::wstring DecodeUtf16Le(std::span<const std::uint8_t> bytes) { return platform::os::WideFromUtf16Le(bytes); }

inline std::string EncodeUtf8(std::wstring_view text) { return platform::os::Utf8FromWide(text); }
inline std::wstring DecodeUtf8(std::string_view bytes) { return platform::os::WideFromUtf8(bytes); }

}  // namespace platform::registry

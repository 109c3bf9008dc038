/*
 * Turns GUID text into its fields in two passes. The first holds the length and each character
 * against a pattern; the second reads digits at fixed offsets and checks nothing, so it depends on
 * the first having passed.
 */
#include "service/host/security/guid_text.h"

#include "platform/os/hex.h"

namespace Veilpath {
namespace {

constexpr std::wstring_view kShape = L"{00000000-0000-0000-0000-000000000000}";

// The value of the hexadecimal digits text[first, first + count).
std::uint64_t Field(std::wstring_view text, std::size_t first, std::size_t count) {
  std::uint64_t value = 0;
  for (std::size_t index = first; index < first + count; ++index) {
    value = value * 16 + static_cast<std::uint64_t>(platform::os::HexDigitValue(static_cast<char>(text[index])));
  }
  return value;
}

}  // namespace

std::int32_t GuidFromText(std::wstring_view text, Guid& out) {
  if (text.size() != kShape.size()) return kInvalidArgument;
  for (std::size_t index = 0; index < text.size(); ++index) {
    const wchar_t expected = kShape[index];
    const wchar_t actual = text[index];
    // The bound comes before the narrowing cast: U+0141 cut to a char would be 0x41, 'A', and pass
    // for a digit.
    const bool digit = actual < 0x80 && platform::os::HexDigitValue(static_cast<char>(actual)) >= 0;
    if (expected == L'0' ? !digit : actual != expected) return kInvalidArgument;
  }
  Guid guid;
  guid.Data1 = static_cast<std::uint32_t>(Field(text, 1, 8));
  guid.Data2 = static_cast<std::uint16_t>(Field(text, 10, 4));
  guid.Data3 = static_cast<std::uint16_t>(Field(text, 15, 4));
  // Two digits make a byte; the step from 22 to 25 passes over the hyphen at 24.
  constexpr std::array<std::size_t, 8> kByteStarts{20, 22, 25, 27, 29, 31, 33, 35};
  for (std::size_t index = 0; index < kByteStarts.size(); ++index) {
    guid.Data4[index] = static_cast<std::uint8_t>(Field(text, kByteStarts[index], 2));
  }
  out = guid;
  return 0;
}

}  // namespace Veilpath

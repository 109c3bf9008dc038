#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Bytes as hexadecimal text and back: lower-case when written, either case
// when read.
namespace platform::os {

void AppendHexByte(std::string& out, std::uint8_t byte);
std::string HexFromBytes(std::span<const std::uint8_t> bytes);

// The value of one hexadecimal digit; -1 for any other character.
int HexDigitValue(char digit) noexcept;

// Empty for an odd length or a character that is not a digit.
std::optional<std::vector<std::uint8_t>> BytesFromHex(std::string_view text);

}  // namespace platform::os

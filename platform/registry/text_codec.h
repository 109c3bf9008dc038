#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Conversions between program text (wide, one code point per wchar_t) and the
// byte forms that stored settings use: UTF-16LE for registry text values and
// UTF-8 for files. Anything that is not a valid code point becomes U+FFFD.
namespace platform::registry {

std::vector<std::uint8_t> EncodeUtf16Le(std::wstring_view text);
// An odd trailing byte is ignored; callers that care check the length first.
std::wstring DecodeUtf16Le(std::span<const std::uint8_t> bytes);

std::string EncodeUtf8(std::wstring_view text);
std::wstring DecodeUtf8(std::string_view bytes);

}  // namespace platform::registry

#include "platform/os/outside_text.h"

#include <cstdint>

namespace platform::os {

bool IsControlCharacter(wchar_t c) {
  const auto value = static_cast<std::uint32_t>(c);
  return value < 0x20 || (value >= 0x7F && value <= 0x9F) || value == 0x2028 || value == 0x2029;
}

std::wstring StripControlCharacters(std::wstring_view text) {
  std::wstring out;
  out.reserve(text.size());
  for (const wchar_t c : text) {
    // A tab separates words (OpenVPN's lines have them): it stays readable as a blank.
    if (c == L'\t') {
      out.push_back(L' ');
    } else if (!IsControlCharacter(c)) {
      out.push_back(c);
    }
  }
  return out;
}

}  // namespace platform::os

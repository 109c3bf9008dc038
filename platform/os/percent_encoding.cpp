/*
 * Escapes bytes outside the unreserved set as "%" and two hex digits, so "a b" becomes "a%20b".
 */
#include "platform/os/percent_encoding.h"

#include "platform/os/hex.h"

namespace platform::os {
namespace {

// Plain ASCII ranges keep the locale out of it, and bytes from 0x80 up are escaped.
bool IsUnreserved(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

}  // namespace

std::string PercentEncode(std::string_view bytes) {
  std::string encoded;
  encoded.reserve(bytes.size());
  for (const char byte : bytes) {
    const auto c = static_cast<unsigned char>(byte);
    if (IsUnreserved(c)) {
      encoded += byte;
    } else {
      encoded += '%';
      AppendHexByte(encoded, c);
    }
  }
  return encoded;
}

}  // namespace platform::os

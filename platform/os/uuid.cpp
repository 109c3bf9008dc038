/*
 * Makes random UUIDs and turns UUIDs into text and back. Writing and reading share HyphenAfter,
 * which keeps the hyphens at the same places in both directions, and a new UUID reaches the caller
 * only once it is complete.
 */
#include "platform/os/uuid.h"

#include "platform/os/hex.h"

#include <sys/random.h>

#include <cerrno>
#include <cstddef>

namespace platform::os {
namespace {

// Byte positions after which the text has a hyphen.
constexpr bool HyphenAfter(std::size_t index) { return index == 3 || index == 5 || index == 7 || index == 9; }

constexpr std::size_t kTextLength = 36;

}  // namespace

std::error_code NewRandomUuid(Uuid& out) {
  Uuid bytes{};
  std::size_t filled = 0;
  // One call may give fewer bytes than asked or be interrupted, so the loop asks for the rest.
  while (filled < bytes.size()) {
    const ssize_t got = ::getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return {errno, std::system_category()};
    }
    filled += static_cast<std::size_t>(got);
  }
  // Sets the version and variant bits: 0xAB becomes 0x4B in byte 6, and 0xFF becomes 0xBF in byte
  // 8.
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
  out = bytes;
  return {};
}

std::string UuidText(const Uuid& uuid) {
  std::string text;
  text.reserve(kTextLength);
  for (std::size_t i = 0; i < uuid.size(); ++i) {
    AppendHexByte(text, uuid[i]);
    if (HyphenAfter(i)) text.push_back('-');
  }
  return text;
}

std::optional<Uuid> UuidFromText(std::string_view text) {
  // 32 digits and 4 hyphens make 36, so no index below runs past the end.
  if (text.size() != kTextLength) return std::nullopt;
  Uuid uuid{};
  std::size_t at = 0;
  for (std::size_t i = 0; i < uuid.size(); ++i) {
    const int high = HexDigitValue(text[at]);
    const int low = HexDigitValue(text[at + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    uuid[i] = static_cast<std::uint8_t>(high * 16 + low);
    at += 2;
    if (HyphenAfter(i)) {
      if (text[at] != '-') return std::nullopt;
      ++at;
    }
  }
  return uuid;
}

}  // namespace platform::os

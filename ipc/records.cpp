/*
 * Moves text between the program's wide strings and the fixed arrays of the wire records, and
 * checks that a record's enumerations fit the wire. Whole strings are converted through UTF-16LE
 * bytes, while PutText encodes character by character into the target array. The readers stop at
 * the first zero, so what follows a terminator is ignored. Nothing here keeps state between calls.
 */
#include "ipc/records.h"

#include "platform/os/utf8.h"

#include <algorithm>
#include <array>
#include <cstddef>

namespace ipc {
bool HasEnum16Values(const ServiceStatusRecord& record) { return IsEnum16(record.State) && IsEnum16(record.Error); }

bool HasEnum16Values(const StateNotice& notice) {
  return std::all_of(std::begin(notice.Values), std::end(notice.Values), [](Enum16 value) { return IsEnum16(value); });
}

std::u16string Utf16FromWide(std::wstring_view text) {
  const std::string bytes = platform::os::Utf16LeFromWide(text);
  std::u16string units(bytes.size() / 2, u'\0');
  for (std::size_t i = 0; i < units.size(); ++i) {
    // The low byte comes first: bytes AC 20 give 0x20AC. Without the uint8_t casts a byte of 0x80
    // or more could be sign-extended where char is signed and overwrite the high half.
    units[i] = static_cast<char16_t>(static_cast<std::uint8_t>(bytes[2 * i]) |
                                     (static_cast<std::uint8_t>(bytes[2 * i + 1]) << 8));
  }
  return units;
}

std::wstring WideFromUtf16(std::u16string_view text) {
  return platform::os::WideFromUtf16Le(
      std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size() * 2));
}

void PutText(std::span<char16_t> field, std::wstring_view text) {
  // An empty field has no place for a terminator, and size() - 1 below would wrap to a huge room.
  if (field.empty()) return;
  // Straight into the array: a list reply puts thousands of texts.
  const std::size_t room = field.size() - 1;
  std::size_t kept = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    const auto decoded = platform::os::utf8::DecodeWide(text, pos);
    std::array<char16_t, 2> units{};
    // One or two units result. With a field of 4 the room is 3: after "ab" a surrogate pair would
    // need 2 + 2 = 4, so the loop stops and the last two units become zero.
    const std::size_t count = platform::os::utf8::EncodeUtf16(decoded.code_point, units);
    // A character that would not fit whole is left out.
    if (kept + count > room) break;
    std::copy_n(units.begin(), count, field.begin() + static_cast<std::ptrdiff_t>(kept));
    kept += count;
    pos += decoded.length;
  }
  // kept is at most size - 1, so at least one zero is written; old contents of the field are
  // cleared too.
  std::fill(field.begin() + static_cast<std::ptrdiff_t>(kept), field.end(), u'\0');
}

std::wstring GetText(std::span<const char16_t> field) {
  // Without a terminator the search ends at the array's end and the full array is the text.
  const auto end = std::find(field.begin(), field.end(), u'\0');
  return WideFromUtf16(std::u16string_view(field.data(), static_cast<std::size_t>(end - field.begin())));
}

void PutNarrowText(std::span<char> field, std::string_view text) {
  std::fill(field.begin(), field.end(), '\0');
  if (field.empty()) return;
  // A 40-byte field takes at most 39 bytes; the fill above has already supplied the terminator.
  const std::size_t bytes = std::min(text.size(), field.size() - 1);
  std::copy_n(text.begin(), bytes, field.begin());
}

std::string GetNarrowText(std::span<const char> field) {
  const auto end = std::find(field.begin(), field.end(), '\0');
  return {field.begin(), end};
}

}  // namespace ipc

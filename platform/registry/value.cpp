/*
 * Builds registry values from texts, numbers and bytes, and reads them back. Both single-text
 * makers share TextOfType, both number makers share LittleEndian, and the multi-text maker closes
 * its list itself. The typed readers compare type and byte length before they decode, and on
 * kWrongType they leave the caller's output as it was.
 */
#include "platform/registry/value.h"

#include "platform/os/utf8.h"

namespace platform::registry {
namespace {

// Texts keep the bytes Windows stores: UTF-16LE.
void AppendUtf16Le(std::vector<std::uint8_t>& data, std::wstring_view text) {
  const std::string bytes = os::Utf16LeFromWide(text);
  data.insert(data.end(), bytes.begin(), bytes.end());
}

// The text "ab" becomes the six bytes 61 00 62 00 00 00; the terminator counts towards the stored
// length.
Value TextOfType(ValueType type, std::wstring_view text) {
  Value value{type, {}};
  AppendUtf16Le(value.data, text);
  value.data.insert(value.data.end(), {0, 0});
  return value;
}

template <typename Number>
Value LittleEndian(ValueType type, Number number) {
  Value value{type, {}};
  // Shifting fixes the byte order whatever the host's is: 0x12345678 is stored as 78 56 34 12.
  for (std::size_t i = 0; i < sizeof(Number); ++i) value.data.push_back(static_cast<std::uint8_t>(number >> (8 * i)));
  return value;
}

// Reads sizeof(Number) bytes with no check of its own, so the caller must have compared the length
// first.
template <typename Number>
Number FromLittleEndian(std::span<const std::uint8_t> bytes) {
  Number number = 0;
  // The cast comes before the shift because a byte would otherwise widen to int, too narrow for
  // the upper bytes of a 64-bit number.
  for (std::size_t i = 0; i < sizeof(Number); ++i) number |= static_cast<Number>(bytes[i]) << (8 * i);
  return number;
}

// Position of the first UTF-16 terminator unit, or the unit count.
std::size_t FirstTerminator(std::span<const std::uint8_t> bytes, std::size_t from_unit) {
  const std::size_t units = bytes.size() / 2;
  for (std::size_t i = from_unit; i < units; ++i) {
    // Both bytes of one unit must be zero: in 41 00 the zero is half of a letter.
    if (bytes[2 * i] == 0 && bytes[2 * i + 1] == 0) return i;
  }
  return units;
}

}  // namespace

bool IsKnownValueType(std::uint32_t type) {
  switch (static_cast<ValueType>(type)) {
    case ValueType::kNone:
    case ValueType::kText:
    case ValueType::kExpandableText:
    case ValueType::kBinary:
    case ValueType::kDword:
    case ValueType::kMultiText:
    case ValueType::kQword: return true;
  }
  return false;
}

Value MakeText(std::wstring_view text) { return TextOfType(ValueType::kText, text); }

Value MakeExpandableText(std::wstring_view text) { return TextOfType(ValueType::kExpandableText, text); }

Value MakeDword(std::uint32_t number) { return LittleEndian(ValueType::kDword, number); }

Value MakeQword(std::uint64_t number) { return LittleEndian(ValueType::kQword, number); }

// The texts "a", "" and "b" give 61 00 00 00 62 00 00 00 00 00; an empty list gives the closing
// terminator alone.
Value MakeMultiText(const std::vector<std::wstring>& texts) {
  Value value{ValueType::kMultiText, {}};
  for (const auto& text : texts) {
    if (text.empty()) continue;
    AppendUtf16Le(value.data, text);
    value.data.insert(value.data.end(), {0, 0});
  }
  value.data.insert(value.data.end(), {0, 0});
  return value;
}

Value MakeBinary(std::span<const std::uint8_t> bytes) {
  return Value{ValueType::kBinary, {bytes.begin(), bytes.end()}};
}

std::error_code ReadText(const Value& value, std::wstring& out) {
  const bool text = value.type == ValueType::kText || value.type == ValueType::kExpandableText;
  if (!text || value.data.size() % 2 != 0) return RegistryError::kWrongType;
  const std::span<const std::uint8_t> bytes(value.data);
  // Without a terminator FirstTerminator returns the unit count, so the whole data is the text.
  out = os::WideFromUtf16Le(bytes.first(2 * FirstTerminator(bytes, 0)));
  return {};
}

std::error_code ReadDword(const Value& value, std::uint32_t& out) {
  if (value.type != ValueType::kDword || value.data.size() != sizeof(std::uint32_t)) return RegistryError::kWrongType;
  out = FromLittleEndian<std::uint32_t>(value.data);
  return {};
}

std::error_code ReadQword(const Value& value, std::uint64_t& out) {
  if (value.type != ValueType::kQword || value.data.size() != sizeof(std::uint64_t)) return RegistryError::kWrongType;
  out = FromLittleEndian<std::uint64_t>(value.data);
  return {};
}

std::error_code ReadMultiText(const Value& value, std::vector<std::wstring>& out) {
  if (value.type != ValueType::kMultiText || value.data.size() % 2 != 0) return RegistryError::kWrongType;
  const std::span<const std::uint8_t> bytes(value.data);
  out.clear();
  const std::size_t units = bytes.size() / 2;
  for (std::size_t start = 0; start < units;) {
    const std::size_t end = FirstTerminator(bytes, start);
    if (end == start) break;
    out.push_back(os::WideFromUtf16Le(bytes.subspan(2 * start, 2 * (end - start))));
    // Steps over the terminator. After a last text that lacks one, start becomes units + 1, which
    // ends the loop too.
    start = end + 1;
  }
  return {};
}

}  // namespace platform::registry

#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform::dbus {

// A value to write into a message (a reply, a signal, a property or a call
// argument), with its D-Bus signature: basic values, byte arrays, variants,
// structures, arrays (with their element signature, so an empty one still has
// its type) and dictionary entries. Texts must be UTF-8 and object paths valid
// paths, or writing the message fails.
class OutValue {
 public:
  OutValue() = default;

  static OutValue Byte(std::uint8_t value);
  static OutValue Bool(bool value);
  static OutValue Int32(std::int32_t value);
  static OutValue Uint32(std::uint32_t value);
  static OutValue Int64(std::int64_t value);
  static OutValue Uint64(std::uint64_t value);
  static OutValue String(std::string value);
  static OutValue ObjectPath(std::string value);
  static OutValue Bytes(std::vector<std::uint8_t> value);  // "ay"
  static OutValue Variant(OutValue inner);
  static OutValue Struct(std::vector<OutValue> members);
  // Every element must have the element signature.
  static OutValue Array(std::string element_signature, std::vector<OutValue> elements);
  static OutValue DictEntry(OutValue key, OutValue value);
  // An "a{sv}" of names and values.
  static OutValue Dict(std::vector<std::pair<std::string, OutValue>> entries);
  static OutValue Strings(const std::vector<std::string>& texts);  // "as"

  // 0 for an empty value, else a basic type code or 'a', 'v', 'r', 'e'.
  char Type() const noexcept { return type_; }
  std::string Signature() const;

  std::int64_t SignedNumber() const noexcept { return signed_; }
  std::uint64_t UnsignedNumber() const noexcept { return unsigned_; }
  const std::string& Text() const noexcept { return text_; }
  const std::vector<std::uint8_t>& ByteData() const noexcept { return bytes_; }
  const std::vector<OutValue>& Members() const noexcept { return members_; }
  // Of an array: the signature of its elements.
  const std::string& ElementSignature() const noexcept { return element_signature_; }

 private:
  char type_ = 0;
  std::int64_t signed_ = 0;
  std::uint64_t unsigned_ = 0;
  std::string text_;
  std::vector<std::uint8_t> bytes_;
  std::vector<OutValue> members_;
  std::string element_signature_;
};

}  // namespace platform::dbus
